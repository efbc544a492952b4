#!/usr/bin/env bash
# UI and service unit tests (Vitest), and the CAD worker script with the real kernel (node's test runner).
set -euo pipefail
npm run test --workspace ui --workspace dev-service --if-present
node --test ui/cad-preview/worker.test.mjs
