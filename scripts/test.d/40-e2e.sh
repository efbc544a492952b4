#!/usr/bin/env bash
# End-to-end tests: Playwright in Debian's chromium against dev-service.
set -euo pipefail
npm run build -w ui
npm run test -w e2e --if-present
