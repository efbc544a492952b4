# The pinned update key: Base64 of a minisign public-key file, one setting
# shared by the update client (pinned_key.hpp) and the program's built-in
# configuration. Included by both; it only reads settings and sets variables
# in the including folder's scope.
#
# A build of the shipped program (qor_studio, not QOR_LOCAL_SERVICE) must be
# given the release key with -DQOR_UPDATER_PUBKEY=...: the committed test key's
# secret half is in the repository, so anyone could sign "updates" for it.
# Local-service builds and builds without the program (tests, fuzzing,
# benchmarks) default to the test key.
execute_process(COMMAND base64 -w0 ${PROJECT_SOURCE_DIR}/update-boundary/testdata/update-test.pub
  OUTPUT_VARIABLE QOR_UPDATE_TEST_PUBKEY OUTPUT_STRIP_TRAILING_WHITESPACE)
set(QOR_UPDATER_PUBKEY "" CACHE STRING
  "Base64 text of the minisign public-key file that update files are verified against (required for the shipped program)")
if(QOR_UPDATER_PUBKEY STREQUAL "")
  if((NOT DEFINED QOR_BUILD_QOR_STUDIO OR QOR_BUILD_QOR_STUDIO) AND NOT QOR_LOCAL_SERVICE)
    message(FATAL_ERROR
      "QOR_UPDATER_PUBKEY is not set. A build of the shipped program must pin the release update key: "
      "pass -DQOR_UPDATER_PUBKEY=<Base64 of the release minisign public-key file>. "
      "Development builds against the local service (-DQOR_LOCAL_SERVICE=ON) use the committed test key.")
  endif()
  set(QOR_UPDATER_PUBKEY "${QOR_UPDATE_TEST_PUBKEY}")
elseif(QOR_UPDATER_PUBKEY STREQUAL QOR_UPDATE_TEST_PUBKEY AND NOT QOR_LOCAL_SERVICE)
  message(STATUS "The update key is the committed test key, as asked: this build must not be shipped")
endif()
