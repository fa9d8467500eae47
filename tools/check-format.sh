#!/usr/bin/env bash
# Every committed C++ file is as clang-format lays it out (.clang-format).
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
