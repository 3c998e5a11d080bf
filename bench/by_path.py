# SPDX-License-Identifier: GPL-3.0-or-later
"""A benchmark's helper module loaded from its file, under a name of its own: every benchmark
folder calls its own helpers bench.py, so an import by name would find the wrong one."""

import importlib.machinery
import types


def load(name, path):
    """The module in the file path, run once and known as name."""
    loader = importlib.machinery.SourceFileLoader(name, path)
    module = types.ModuleType(loader.name)
    module.__file__ = path
    loader.exec_module(module)
    return module
