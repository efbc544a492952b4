#include "core/program_arguments.hpp"
#include "shell/startup.hpp"

int main(int argc, char** argv) {
  // The arguments as UTF-8 from here on (on Windows, from the UTF-16 command line).
  std::vector<std::string> arguments = qor::core::program_arguments(argc, argv);
  qor::core::ArgumentVector args(arguments);
  return qor::shell::run(args.argc(), args.argv());
}
