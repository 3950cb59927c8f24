#!/bin/sh
# The linker launcher of the Windows build: runs the link with SOURCE_DATE_EPOCH taken from the
# file the build wrote just before (cmake/source_date_epoch.cmake); an empty file leaves it unset.
#   with_epoch.sh EPOCH_FILE COMMAND...
set -eu
epoch=$(cat "$1")
shift
if [ -n "$epoch" ]; then
  SOURCE_DATE_EPOCH=$epoch
  export SOURCE_DATE_EPOCH
fi
exec "$@"
