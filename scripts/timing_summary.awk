# The closing line of scripts/run.sh: tool-chain time and velmaris's own orchestration time, read from the
# timing file the run writes (TotalSeconds=..., ToolchainSeconds=...). Run as: awk -F= -f timing_summary.awk FILE
# The comparison is computed apart from printf: inside a print or printf statement "c > 0" would send the line
# to a file named by the rest of the expression.
/^TotalSeconds=/ { total = $2 }
/^ToolchainSeconds=/ { toolchain = $2 }
END {
  own = total - toolchain
  share = (toolchain > 0) ? 100 * own / toolchain : 0
  printf "Tool-chain time: %.1f s; orchestration time: %.1f s (%.1f%% of the tool-chain time)\n", toolchain, own, share
}
