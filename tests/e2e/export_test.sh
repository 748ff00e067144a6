#!/usr/bin/env bash
# tvxctl export: systemd units that systemd-analyze verifies, CronJobs that the Kubernetes API's
# own models (Debian's python3-kubernetes) take, what cannot be carried named, and the
# both-days guard of a CronJob run on fixed dates.
. "$(dirname "$0")/lib.sh"
TVXCTL="$BIN_DIR/tvxctl"
PY=/usr/bin/python3  # Debian's, with its kubernetes and yaml modules

new_case export
script mark.sh 'date +%F >>"$(dirname "$0")/ran"'
cat >"$CASE/Tavrix.DAT" <<'DAT'
# carried
0 8 * * 1-5 mark.sh --all "two words" 50%
*/15 9-17 * * * echo "$HOME" 100% >/dev/null
0 0 13 * 5 mark.sh
@weekly mark.sh
30 4 1,15 jan,jul sun mark.sh
# not carried
@reboot mark.sh
0 8 * * * /M:check.sh mark.sh
0 8 * * * /FG mark.sh
0 0 31 2 * mark.sh
DAT
sed -i 's/$/\r/' "$CASE/Tavrix.DAT"

# systemd
(cd "$CASE" && TZ=Europe/Berlin "$TVXCTL" export --systemd units >timers 2>not-carried)
[ $? = 0 ] && [ "$(ls "$CASE/units" | grep -c '\.timer$')" = 5 ] && [ "$(ls "$CASE/units" | grep -c '\.service$')" = 5 ] &&
  pass "five entries carried as a .service and a .timer each" || { fail "systemd export"; ls "$CASE/units"; cat "$CASE/not-carried"; }
for reason in "@reboot" "macro check" "/FG" "never due"; do
  grep -q "is not carried: .*$reason" "$CASE/not-carried" || fail "no reason '$reason' in: $(cat "$CASE/not-carried")"
done
[ "$(wc -l <"$CASE/not-carried")" = 4 ] && pass "the four that cannot be carried are named with their reasons" ||
  fail "not carried: $(cat "$CASE/not-carried")"
out=$(systemd-analyze verify "$CASE"/units/*.timer "$CASE"/units/*.service 2>&1)
[ $? = 0 ] && [ -z "$out" ] && pass "systemd-analyze verify takes every unit" || fail "verify: $out"
grep -h "^OnCalendar=" "$CASE"/units/*.timer | grep -qx "OnCalendar=Fri \*-\*-13 00:00:00 Europe/Berlin" &&
  pass "a both-days line keeps both days, in Tavrix's zone" || fail "OnCalendar: $(grep -h OnCalendar "$CASE"/units/*.timer)"
grep -qx 'ExecStart="/bin/sh" "-c" "echo \\"$$HOME\\" 100%% >/dev/null"' "$CASE"/units/*.service &&
  pass "a line without extension runs through the command processor, its \$ and % kept" ||
  fail "ExecStart: $(grep -h ExecStart "$CASE"/units/*.service)"

# Kubernetes
(cd "$CASE" && TZ=Europe/Berlin "$TVXCTL" export --kubernetes --image busybox:1.36 --namespace batch-jobs >jobs.yaml 2>/dev/null)
$PY - "$CASE/jobs.yaml" >"$CASE/guarded" <<'PY' && pass "every CronJob is a batch/v1 CronJob to the Kubernetes models" || fail "CronJob models: $(cat "$CASE/jobs.yaml")"
import json, re, sys, yaml
from kubernetes.client import ApiClient, V1CronJob

# field NODE KEY: the value of the first field named KEY in the document, depth first; fields are
# found by their own names, wherever the object nests them.
def field(node, key, drop=False):
    if isinstance(node, dict):
        if key in node:
            return node.pop(key) if drop else node[key]
        node = list(node.values())
    if isinstance(node, list):
        for item in node:
            value = field(item, key, drop)
            if value is not None:
                return value
    return None

docs = list(yaml.safe_load_all(open(sys.argv[1])))
assert len(docs) == 5, len(docs)
client = ApiClient()
for doc in docs:
    # Debian's models are those of Kubernetes 1.22, before a CronJob had timeZone (GA in 1.27).
    assert field(doc, "timeZone", drop=True) == "Europe/Berlin"
    job = client._ApiClient__deserialize(doc, "V1CronJob")
    assert isinstance(job, V1CronJob) and doc["apiVersion"] == "batch/v1" and doc["kind"] == "CronJob"
    modelled = client.sanitize_for_serialization(job)
    assert modelled == doc, doc  # nothing the models do not know
    assert re.fullmatch(r"[a-z0-9]([-a-z0-9]*[a-z0-9])?", job.metadata.name) and len(job.metadata.name) <= 52
    assert job.metadata.namespace == "batch-jobs"
    assert field(modelled, "concurrencyPolicy") == "Forbid"
    container = field(modelled, "containers")[0]
    assert container["image"] == "busybox:1.36"
    schedule = field(modelled, "schedule")
    guarded = "tavrix/both-days" in job.metadata.annotations
    assert guarded == (schedule in ("0 0 13 * *", "30 4 1,15 1,7 *")), schedule
    if schedule == "0 0 13 * *":
        print(json.dumps(container["command"]))
PY
[ -s "$CASE/guarded" ] && pass "the both-days line has its guard, said in an annotation" || fail "no guarded CronJob"

# The guard run as the job would run it, on fixed dates: the 13th that is a Friday, and the 13th
# that is not.
for day in 2027-08-13 2027-01-13; do
  $PY -c 'import json, subprocess, sys
subprocess.run(["faketime", sys.argv[2] + " 00:00:00"] + json.loads(open(sys.argv[1]).read()), check=True)' \
    "$CASE/guarded" "$day" || fail "the guarded command on $day"
done
[ "$(cat "$CASE/ran" 2>/dev/null)" = 2027-08-13 ] && pass "the guard runs the job on Friday the 13th only" ||
  fail "the guarded job ran on: $(cat "$CASE/ran" 2>/dev/null)"

"$TVXCTL" export --systemd "$CASE/u2" --kubernetes 2>/dev/null
[ $? = 1 ] && pass "export takes one of --systemd and --kubernetes" || fail "both exports at once"
"$TVXCTL" export --kubernetes -C "$WORK/nowhere" 2>/dev/null
[ $? = 1 ] && pass "export of a folder without a data file fails" || fail "export without a data file"
finish
