#!/bin/sh
# Runs protoc and drops its "Import ... is unused" notes: several schemas keep imports
# that the stored formats list although nothing in them refers to those files.
# Usage: RunProtoc.sh <protoc> <arguments...>
out=$("$@" 2>&1)
status=$?
printf '%s\n' "$out" | grep -v ': warning: Import .* is unused\.$' | grep -v '^$' >&2
exit $status
