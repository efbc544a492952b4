#!/usr/bin/env bash
# UI and service unit tests (Vitest).
set -euo pipefail
npm run test --workspace ui --workspace dev-service --if-present
