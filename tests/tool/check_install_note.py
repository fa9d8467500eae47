#!/usr/bin/env python3
"""The pilots' install note lists exactly the gauge lines of the shipped
panel.cfg, so that what they copy is what the pictures show.

    check_install_note.py PANEL_CFG INSTALL_TXT
"""
import re
import sys

panel_cfg, install_txt = sys.argv[1:]


def gauge_lines(path):
    with open(path, encoding="utf-8") as f:
        return [line.strip() for line in f if re.match(r"gauge\d+=", line.strip(), re.IGNORECASE)]


shipped, noted = gauge_lines(panel_cfg), gauge_lines(install_txt)
if shipped != noted:
    print("panel.cfg:\n  " + "\n  ".join(shipped) + "\nINSTALL.txt:\n  " + "\n  ".join(noted))
    sys.exit(1)
print(f"{len(shipped)} gauge lines, the same in both")
