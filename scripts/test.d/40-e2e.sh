#!/usr/bin/env bash
# End-to-end tests: Playwright in Debian's chromium against dev-service.
set -euo pipefail
npm run build -w ui
# The pages that end-to-end tests drive live only in a separate test build (ui/dist-test).
QOR_UI_TEST_PAGES=1 npm run build -w ui
npm run test -w e2e --if-present
