# The two commands: `make run` starts the game, `make test` runs the whole test suite.
# Both install missing Debian packages first (scripts/install-deps).

BUILD      ?= build
SAN_BUILD  ?= build-sanitize
TSAN_BUILD ?= build-tsan
BOUND_BUILD ?= build-bound
FUZZ_SECONDS ?= 60
MINUTES    ?= 1
JOBS       ?= $(shell nproc)
# Files measured side by side by `make file-cost` (each may take gigabytes before the bound).
FILE_COST_JOBS ?= 4
# Many tests spend part of their time asleep (an engine's shut-down waits up to a second for its
# message thread, as the engine's lock is specified to), so the suites run twice as many tests
# side by side as there are build jobs.
TEST_JOBS  ?= $(shell echo $$(( $(JOBS) * 2 )))
HEADLESS   := SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
CTEST_ARGS ?=
# A test that hangs (a thread a failed check left asleep, a deadlock) fails after this many
# seconds instead of holding the suite until the machine's own limit; the longest test takes a
# few minutes even under the sanitizers on a busy machine.
TEST_TIMEOUT ?= 1800
CTEST      = ctest --output-on-failure --timeout $(TEST_TIMEOUT)

.PHONY: all deps configure build run test test-long test-sanitize test-tsan bench fuzz reader-bound soak file-cost format clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: deps $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only what the game needs to start: the program and its data (game_data builds the data builder,
# with the packer it links, and makes dat/ and userdata/ in $(BUILD)/run). The tests, benchmarks
# and other tools are left to `make build` and `make test`.
RUN_TARGETS := velmora game_data
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(RUN_TARGETS)
	cd $(BUILD)/run && ../velmora

# A GoogleTest filter ("Suite.Name:Other.Name*") as a ctest regular expression.
filter_regex = $(subst :,|,$(subst .,\.,$(subst *,,$(1))))

# What runs where: CI (.ci/run) runs `make test`, `make soak MINUTES=1`, `make test-sanitize`
# and three seconds of each fuzz target. The long runs are left to targets of their own, run by
# hand: `make test-long`, `make file-cost` (every corpus file measured), `make fuzz`, `make
# reader-bound`, `make test-tsan`, `make bench`.
# `make test` runs every test but the long runs, which `make test-long` runs in the same build:
# the new games through all five stages (half a minute to two minutes of processor time each,
# together half the plain suite's). The shorter harness runs (the first stage, the boss arena, the
# ending) go through the same code in `make test`. LONG_TESTS is a GoogleTest filter: add a long
# run there as `:Suite.Name`; the sanitizer suite leaves it out too.
LONG_TESTS ?= StageRun.NewGameThroughEveryStageToTheEnding:PersonRun.NewGameOn*
LONG_REGEX = $(call filter_regex,$(LONG_TESTS))

test: build
	cd $(BUILD) && $(HEADLESS) $(CTEST) -j $(TEST_JOBS) -E '$(LONG_REGEX)' $(CTEST_ARGS)

test-long: build
	cd $(BUILD) && $(HEADLESS) $(CTEST) -j $(TEST_JOBS) -R '$(LONG_REGEX)' $(CTEST_ARGS)

# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer,
# stopping at the first report. Each test program runs whole there, all its cases one after
# another in one process, where `make test` runs each case in a process of its own: a case that
# leans on a fresh process, or on what an earlier case of its program left, fails in one of the
# two suites, and nothing runs twice (cmake/TessraTest.cmake). A case alone is then run by its
# program, e.g. `tests/game/harness/test_game_harness --gtest_filter=Spine.*` in $(SAN_BUILD).
# The long runs are left out there as in `make test` (each new game through all five stages
# would take nine minutes or more under the sanitizers), and so are the four longest harness runs
# after them, which `make test` runs plain (one to two minutes each under the sanitizers, a
# third of the harness's time there): the boss's full fight, the ending's result pages, the first
# stage played with a pad and the item notices. Shorter runs through the same code stay (the easy
# boss fight, the result pages turned by SHOT, the first stage with keys, the item pictures).
# The game harness runs there in four parts side by side (tests/game/harness/CMakeLists.txt).
# SAN_EXCLUDE is a GoogleTest filter: add a run left out only there as `:Suite.Name`.
SAN_LONGEST = BossRun.NormalDifficultyFightsBothPhasesToTheEnding:Kinds/Result.PagesTurnBySHOTOrByThemselvesForTheEnding/1:StageRun.FirstStageFromTheTitleToTheNextWithAPad:ItemGet.ShotFromAge21OrAge300ThenSixteenFramesToResume
SAN_EXCLUDE ?= $(LONG_TESTS):$(SAN_LONGEST)

# The clang build that serves both the sanitizer suite and the fuzz targets: AddressSanitizer and
# UndefinedBehaviorSanitizer over the whole tree at -O1 (asserts on), the fuzzers' coverage
# counters, the tests and the fuzz targets, no benchmarks; the platform layer is a shared library
# there, to keep the build near 1 GB of disk (CMakeLists.txt).
SAN_CONFIGURE = cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DTESSRA_SANITIZE=ON -DTESSRA_FUZZ=ON -DTESSRA_BENCH=OFF \
    -DTESSRA_SHARED_PLATFORM=ON \
    -DTESSRA_WHOLE_TEST_PROGRAMS=ON -DTESSRA_WHOLE_TEST_EXCLUDE='$(SAN_EXCLUDE)'

test-sanitize: deps
	$(SAN_CONFIGURE)
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && $(HEADLESS) \
	    ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1 \
	    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	    LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp \
	    $(CTEST) --stop-on-failure -j $(TEST_JOBS) --label-exclude bench $(CTEST_ARGS)

# The suite under ThreadSanitizer (not part of CI; run by hand when threads change), case by case
# as `make test` runs it. It leaves out the same whole-game runs as the pass above, and the
# longest harness runs after them (four to eight minutes each under the thread checks on a quiet
# machine, twice that beside a busy one): the boss's full fight, the ending's result pages, the
# first stage played with a pad and the item notices. Shorter runs through the same code stay
# (the easy boss fight, the result pages turned by SHOT, the first stage with keys), and the
# threads they meet are the same. TSAN_EXCLUDE is a ctest regular expression; its first part is
# LONG_TESTS's filter in that spelling. (The runs after it are the sanitizer suite's four longest,
# but ctest names a case of a list of values by its value: .../9 here is .../1 there.)
TSAN_EXCLUDE ?= $(LONG_REGEX)|BossRun\.NormalDifficultyFightsBothPhasesToTheEnding|Result\.PagesTurnBySHOTOrByThemselvesForTheEnding/9|StageRun\.FirstStageFromTheTitleToTheNextWithAPad|ItemGet\.ShotFromAge21OrAge300ThenSixteenFramesToResume
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTESSRA_TSAN=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && $(HEADLESS) TSAN_OPTIONS=halt_on_error=1 \
	    $(CTEST) --stop-on-failure -j $(JOBS) --label-exclude bench \
	        -E '$(TSAN_EXCLUDE)' $(CTEST_ARGS)

# Every fuzz target (tests/fuzz) for FUZZ_SECONDS seconds each, built with clang's libFuzzer in the
# sanitizer build above (only the fuzz targets are built here): executions, new coverage and
# findings per target. The inputs of findings are kept in $(SAN_BUILD)/fuzz-findings.
fuzz: deps
	$(SAN_CONFIGURE)
	cmake --build $(SAN_BUILD) -j $(JOBS) --target fuzz_targets
	FUZZ_JOBS=$${FUZZ_JOBS:-$(JOBS)} scripts/run-fuzz $(CURDIR)/$(SAN_BUILD) $(FUZZ_SECONDS)

# After a fuzz run: its inputs under 1 kB replayed through the targets built plain and optimised,
# the slowest per target against the readers' bound of 100 ms, and those from 1 to 64 kB against
# a whole file's bars of 1.5 and 3 s (fails when one is over its bound).
reader-bound: deps
	cmake -S . -B $(BOUND_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSRA_READER_BOUND=ON \
	    -DTESSRA_TESTS=OFF -DTESSRA_BENCH=OFF
	cmake --build $(BOUND_BUILD) -j $(JOBS)
	scripts/reader-bound $(CURDIR)/$(BOUND_BUILD) $(CURDIR)/$(SAN_BUILD)

# The whole game played headless for MINUTES minutes by a seeded random player: memory sampled
# every minute, and at the end nothing left allocated, no message box, the settings file whole.
soak: build
	cd $(BUILD) && $(HEADLESS) SOAK_MINUTES=$(MINUTES) ./tests/soak/velmora_soak

# What each movie and sound test corpus file costs the engine (peak memory and CPU, one process a
# file, with the libraries' own cost beside): a table, with every file over the small files' bars
# or crashed flagged (scripts/file-cost). Not part of `make test`.
file-cost: configure
	BUILD=$(BUILD) JOBS=$(FILE_COST_JOBS) scripts/file-cost --bare

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

# Formats every C and C++ file of the tree (tracked or new, not ignored) with .clang-format.
format:
	git ls-files -z --cached --others --exclude-standard -- '*.c' '*.cpp' '*.h' | xargs -0 -r clang-format -i

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD) $(BOUND_BUILD)
