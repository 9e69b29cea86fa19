# Wraps CMake. `make run` and `make test` install what is missing first.
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= $(shell nproc)
PROJECT    ?=

.PHONY: all deps configure build run test test-asan test-tsan bench clean

all: build

deps:
	@./scripts/install-deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

configure: deps $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -x $(BUILD)/velmora ]; then \
	  exec $(BUILD)/velmora $(PROJECT); \
	else \
	  echo "The Velmora editor program is not built yet: only its libraries and tests exist so far."; \
	fi

test: build
	./scripts/run-tests.sh $(BUILD)

$(ASAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON

# The sanitizer suite leaves out the tests that need OpenGL: Mesa's software
# renderer is not built for the sanitizers and drowns real reports.
test-asan: deps $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	./scripts/run-tests.sh $(ASAN_BUILD) -LE gl

$(TSAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE_THREAD=ON

# Thread-sanitizer run of the playback tests that need no GL; not part of CI.
# Qt is not built with the sanitizer and synchronises its own threads in ways it
# cannot see, so only accesses from our instrumented code are checked.
test-tsan: deps $(TSAN_BUILD)/CMakeCache.txt
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1" ./scripts/run-tests.sh $(TSAN_BUILD) -L playback -LE gl

bench: build
	@for b in $(BUILD)/bench/bench_*; do \
	  [ -f "$$b" ] && [ -x "$$b" ] || continue; echo "== $$b"; \
	  ./scripts/with-test-env.sh "$$b" || exit 1; \
	done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
