# The fuzzers of fuzz/ for a bounded time each (a minute and a half in all), on copies of their seed
# corpora, in the asan preset.
set -euo pipefail
bash tools/fuzz-long.sh 18
