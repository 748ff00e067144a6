#!/bin/sh
date '+%Y-%m-%d %H:%M:%S heartbeat' >> heartbeat.log
