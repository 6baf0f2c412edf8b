#!/usr/bin/env bash
# Installs what is missing, checks the code's format, builds everything (application, tests,
# benchmarks) and runs every test;
# then builds every test program that needs no window (the application too, for its tests without
# a display) and the fuzz targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer and
# runs them (each fuzz target replays its saved crash and hang inputs, then runs a fixed number of
# runs from its seeds; a few minutes in all); then the processor and web tests, where the bridge's
# threads, the page's note queue and the audio thread meet, under ThreadSanitizer;
# then the engine and effects tests once more with the plain four-float Vec4 in place of SSE2.
# Our own sources build with warnings as errors throughout. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
jobs=$(nproc)

bash tools/check-format.sh
bash tools/check-layers.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTRELL_BUILD_TESTS=ON -DTRELL_BUILD_BENCHMARKS=ON -DTRELL_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs" --timeout 600

CC=clang CXX=clang++ cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Release -DTRELL_BUILD_TESTS=ON \
    -DTRELL_ASAN=ON -DTRELL_UBSAN=ON -DTRELL_FUZZ=ON -DTRELL_WERROR=ON
cmake --build build-sanitize -j "$jobs" --target base_tests engine_tests effects_tests presets_tests \
    processor_tests web_tests editor_tests Trell_Standalone make_state_seeds state_fuzz user_preset_fuzz \
    ratings_fuzz page_command_fuzz bridge_request_fuzz
# Not the wide-object check: the sanitizers keep inline functions out of line, as the release
# build (where it runs) does not.
ctest --test-dir build-sanitize --output-on-failure --no-tests=error -j "$jobs" --timeout 900 \
    -R '^((base|engine|effects|presets|processor|web|editor)_tests\.|fuzz\.|app\.(hostile_settings|file_size_limit)$)'

CC=clang CXX=clang++ cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Release -DTRELL_BUILD_TESTS=ON -DTRELL_TSAN=ON \
    -DTRELL_WERROR=ON
cmake --build build-tsan -j "$jobs" --target processor_tests web_tests
ctest --test-dir build-tsan --output-on-failure --no-tests=error -j "$jobs" --timeout 900 \
    -R '^(processor_tests|web_tests)\.'

cmake -S . -B build-portable -DCMAKE_BUILD_TYPE=Release -DTRELL_BUILD_TESTS=ON -DTRELL_VEC4_PORTABLE=ON -DTRELL_WERROR=ON
cmake --build build-portable -j "$jobs" --target engine_tests effects_tests
ctest --test-dir build-portable --output-on-failure --no-tests=error -j "$jobs" --timeout 600 \
    -R '^(engine_tests|effects_tests)\.'
