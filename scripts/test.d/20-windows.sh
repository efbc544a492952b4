#!/usr/bin/env bash
# Windows builds' tests under wine64.
set -euo pipefail
ctest --test-dir build-win64 --output-on-failure --timeout 600
ctest --test-dir build-win32 --output-on-failure --timeout 600
