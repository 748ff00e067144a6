#!/bin/sh
mkdir -p notes archive
tar -czf "archive/notes-$(date +%Y%m%d).tar.gz" notes
