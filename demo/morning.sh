#!/bin/sh
echo "Good morning, $(date '+%A')" >> morning.log
