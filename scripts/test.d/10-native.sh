#!/usr/bin/env bash
# Native C++ tests (GoogleTest and the desktop program under Xvfb).
set -euo pipefail
ctest --test-dir build --output-on-failure -j 2 --timeout 600
