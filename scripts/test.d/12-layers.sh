#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Each folder of tools/imarchive includes only the folders below it, and the third-party
# libraries stay in their own folders (docs/architecture.md).
set -euo pipefail
scripts/ensure-packages.sh @layers
python3 scripts/check-layers.py
