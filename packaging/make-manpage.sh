#!/bin/sh
# make-manpage.sh PROGRAM NAME DESCRIPTION VERSION OUT
# The man page is made from the program's own --help at build time, so that it never drifts.
# HOME and XDG_DATA_HOME are set to a mark replaced by ~ so that no build machine's path ends up
# in the page.
set -eu
program=$1 name=$2 description=$3 version=$4 out=$5
tmp="$out.tmp"
LC_ALL=C.UTF-8 HOME=/HOME-MARK XDG_DATA_HOME= XDG_CONFIG_HOME= QT_QPA_PLATFORM=offscreen \
  help2man --locale=C.UTF-8 --no-info --no-discard-stderr --name="$description" --version-string="$version" \
           --help-option=--help "$program" > "$tmp"
sed -e "s|/HOME-MARK|~|g" "$tmp" | gzip -9n > "$out"
rm -f "$tmp"
