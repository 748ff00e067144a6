#!/bin/sh
{ date; df -h .; echo; } >> disk-report.log
