#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks documents that `quorvelctl status --json` and `status --waybar` printed against the
# installed schema. Strictly: an object may hold only the members the schema names, so that a
# member added to the output without its place in the schema fails here.
#   check-status-schema.py SCHEMA DOCUMENTS
# DOCUMENTS holds one document a line, after "json<TAB>" or "waybar<TAB>".
import json
import sys

from jsonschema import Draft202012Validator


def strict(node):
    if isinstance(node, dict):
        if "properties" in node and "additionalProperties" not in node:
            node["additionalProperties"] = False
        for value in node.values():
            strict(value)
    elif isinstance(node, list):
        for value in node:
            strict(value)


with open(sys.argv[1], encoding="utf-8") as file:
    schema = json.load(file)
Draft202012Validator.check_schema(schema)
strict(schema)
validators = {
    "json": Draft202012Validator(schema),
    "waybar": Draft202012Validator(
        {"$schema": schema["$schema"], "$defs": schema["$defs"], "$ref": "#/$defs/waybarLine"}),
}

failed = 0
checked = 0
with open(sys.argv[2], encoding="utf-8") as file:
    for number, line in enumerate(file, 1):
        kind, _, text = line.rstrip("\n").partition("\t")
        try:
            document = json.loads(text)
        except json.JSONDecodeError as error:
            print(f"line {number} ({kind}): not JSON: {error}: {text}", file=sys.stderr)
            failed += 1
            continue
        errors = sorted(validators[kind].iter_errors(document), key=lambda e: list(e.path))
        for error in errors:
            where = "/".join(str(part) for part in error.absolute_path)
            print(f"line {number} ({kind}) at /{where}: {error.message}\n  {text}",
                  file=sys.stderr)
        failed += bool(errors)
        checked += 1
if failed:
    print(f"{failed} of {checked} documents do not match the schema", file=sys.stderr)
    sys.exit(1)
