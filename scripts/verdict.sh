# The verdict at the end of scripts/test: what each phase ran, passed, failed and skipped
# and how long it took, the skipped tests with their reasons, one plain line
# "N passed, N failed, N skipped", and an exit code that names the first phase that
# failed. Sourced by scripts/test after lib.sh.

# The exit codes, one a phase (scripts/test's header and DEVELOPERS.md list them).
declare -A QX_PHASE_CODE=([set-up]=10 [builds]=11 [browser tests]=12 [suite]=13 [fuzz]=14 [package]=15)
QX_PHASE_ORDER=(set-up builds "browser tests" suite fuzz package)

QX_ROWS=()                 # "phase|row name|ran|passed|failed|skipped|seconds|state"
QX_SKIPPED=()              # "name (row): reason"
QX_FAILED=()               # "name (row): why"
QX_CURRENT_PHASE=set-up    # the phase an unexpected exit belongs to
QX_VERDICT_DONE=0

qx_clock() {
  printf '%d:%02d' $(($1 / 60)) $(($1 % 60))
}

# qx_row PHASE ROW RAN PASSED FAILED SKIPPED SECONDS STATE
qx_row() {
  QX_ROWS+=("$1|$2|$3|$4|$5|$6|$7|$8")
}

# qx_not_run PHASE ROW WHY: a phase that could not run; it fails the run.
qx_not_run() {
  qx_row "$1" "$2" 0 0 0 0 0 "not run"
  QX_FAILED+=("$2: not run: $3")
}

# The reason a skipped test gave: the line after GoogleTest's "Skipped", else the last
# line of its output that is not a GoogleTest summary. From ctest's log of the last run.
qx_skip_reason() {
  awk -v name="$2" '
    /^[0-9]+\/[0-9]+ Test: / { current = substr($0, index($0, ": ") + 2); next }
    current == name && /^Output:$/ { reading = 1; getline; next }
    reading && /^<end of output>$/ { reading = 0; current = ""; next }
    reading { lines[++n] = $0 }
    END {
      for (i = 1; i < n; ++i) if (lines[i] ~ /: Skipped$/ && lines[i + 1] != "") { print lines[i + 1]; exit }
      for (i = n; i >= 1; --i)
        if (lines[i] !~ /^[[:space:]]*$/ && lines[i] !~ /^\[ *(SKIPPED|PASSED|FAILED|=+|-+) *\]/) {
          print substr(lines[i], 1, 160); exit
        }
      print "(no reason given)"
    }' "$1/Testing/Temporary/LastTest.log" 2>/dev/null || echo "(no reason given)"
}

# qx_ctest_phase PHASE ROW DIR [ctest arguments...]: runs ctest in DIR with its output on
# the terminal, then notes the row: a failed, timed out or unrunnable test fails it, and so
# does, under CI=true, a skip of a test labelled installed_by_scripts (its skip can only
# mean that an install step is broken). Returns 1 when the row failed.
qx_ctest_phase() {
  local phase=$1 row=$2 dir=$3 start=$SECONDS out status=0 name result reason
  local ran=0 passed=0 failed=0 skipped=0 state=passed installed=
  shift 3
  QX_CURRENT_PHASE=$phase
  out=$(mktemp "${TMPDIR:-/tmp}/qx4470-ctest.XXXXXX")
  # Asked before the run: listing the tests starts ctest's log of the last run anew.
  if [ "${CI:-}" = true ]; then
    installed=$(cd "$dir" && ctest -N -L '^installed_by_scripts$' | sed -nE 's/^ *Test +#[0-9]+: +//p')
  fi
  (cd "$dir" && ctest --output-on-failure "$@") 2>&1 | tee "$out" || status=$?
  while read -r name result; do
    ran=$((ran + 1))
    case $result in
      Passed) passed=$((passed + 1)) ;;
      Skipped)
        reason=$(qx_skip_reason "$dir" "$name")
        if grep -qxF -- "$name" <<<"$installed"; then
          failed=$((failed + 1))
          QX_FAILED+=("$name ($row): skipped under CI=true, so an install step is broken: $reason")
        else
          skipped=$((skipped + 1))
          QX_SKIPPED+=("$name ($row): $reason")
        fi ;;
      *)
        failed=$((failed + 1))
        QX_FAILED+=("$name ($row): $result") ;;
    esac
  done < <(sed -nE 's/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: +([^ ]+) +\.* *(\*\*\*)?([A-Z][a-zA-Z]*( Run)?).*/\1 \3/p' "$out")
  rm -f "$out"
  if [ "$failed" -gt 0 ]; then
    state=FAILED
  elif [ "$ran" -eq 0 ] && [ "${QX_CTEST_FILTERED:-0}" -eq 0 ]; then
    state=FAILED
    QX_FAILED+=("$row: no test ran (ctest exit $status)")
  elif [ "$status" -ne 0 ]; then
    state=FAILED
    QX_FAILED+=("$row: ctest ended with exit $status")
  fi
  qx_row "$phase" "$row" "$ran" "$passed" "$failed" "$skipped" $((SECONDS - start)) "$state"
  [ "$state" = passed ]
}

# Prints the verdict and sets QX_EXIT: 0, or the code of the first phase that failed.
qx_verdict() {
  local line phase row ran passed failed skipped seconds state p code
  local total_passed=0 total_failed=0 total_skipped=0
  QX_VERDICT_DONE=1
  QX_EXIT=0
  echo
  echo "== verdict"
  printf '%-20s %5s %7s %7s %8s %7s\n' phase ran passed failed skipped time
  for p in "${QX_PHASE_ORDER[@]}"; do
    for line in "${QX_ROWS[@]}"; do
      IFS='|' read -r phase row ran passed failed skipped seconds state <<<"$line"
      [ "$phase" = "$p" ] || continue
      printf '%-20s %5s %7s %7s %8s %7s%s\n' "$row" "$ran" "$passed" "$failed" "$skipped" "$(qx_clock "$seconds")" \
        "$([ "$state" = passed ] || echo "  $state")"
      [ "$ran" = - ] && continue
      total_passed=$((total_passed + passed))
      total_failed=$((total_failed + failed))
      total_skipped=$((total_skipped + skipped))
    done
  done
  # The phases overlap (the sanitizer build goes on beside the release build's tests).
  printf '%-20s %38s\n' "whole run" "$(qx_clock $((SECONDS - ${QX_RUN_START:-0})))"
  if [ ${#QX_SKIPPED[@]} -gt 0 ]; then
    echo "skipped:"
    printf '  %s\n' "${QX_SKIPPED[@]}"
  fi
  if [ ${#QX_FAILED[@]} -gt 0 ]; then
    echo "failed:"
    printf '  %s\n' "${QX_FAILED[@]}"
  fi
  for p in "${QX_PHASE_ORDER[@]}"; do
    for line in "${QX_ROWS[@]}"; do
      IFS='|' read -r phase row ran passed failed skipped seconds state <<<"$line"
      if [ "$phase" = "$p" ] && [ "$state" != passed ]; then
        code=${QX_PHASE_CODE[$p]}
        echo "exit code $code: $p failed"
        QX_EXIT=$code
        break 2
      fi
    done
  done
  echo "$total_passed passed, $total_failed failed, $total_skipped skipped"
}

# On any exit: a run that stops early (a step that exits, a signal) still ends with the
# verdict, the phase it stopped in noted as failed.
qx_verdict_on_exit() {
  local status=$?
  [ "$QX_VERDICT_DONE" -eq 0 ] || return 0
  if [ "$status" -ne 0 ]; then
    qx_row "$QX_CURRENT_PHASE" "$QX_CURRENT_PHASE" 0 0 0 0 0 "stopped (exit $status)"
    QX_FAILED+=("$QX_CURRENT_PHASE: stopped with exit $status")
  fi
  qx_verdict
  exit "$QX_EXIT"
}
