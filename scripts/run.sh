#!/usr/bin/env bash
# Installs what is needed, builds the application and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build-app -DKAVU_BUILD_TESTS=OFF
exec ./build-app/src/app/kavu
