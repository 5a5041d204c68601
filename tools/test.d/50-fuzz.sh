# The fuzzers of fuzz/ for a bounded time each (about a minute in all), on copies of their seed
# corpora, in the asan preset.
set -euo pipefail
bash tools/fuzz-long.sh 18
