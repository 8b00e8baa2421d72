# One sanitizer variant per build folder; every target, JUCE included, is instrumented
# so that reports point into real frames rather than uninstrumented library code.
#
# Sanitizer builds compile at -O1: the checks are what they are for, and -O1 halves the
# compile time of the JUCE modules while keeping the tests' run time reasonable.
if(PT_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(PT_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(PT_SANITIZE STREQUAL "fuzz")
    # libFuzzer's coverage for every target (clang only); the harnesses in fuzz/ add the
    # fuzzer's own main when they link.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined -g)
    add_link_options(-fsanitize=address,undefined)
elseif(NOT PT_SANITIZE STREQUAL "")
    message(FATAL_ERROR "PT_SANITIZE must be empty, 'address', 'thread' or 'fuzz'")
endif()
if(NOT PT_SANITIZE STREQUAL "")
    set(CMAKE_C_FLAGS_RELEASE "-O1 -DNDEBUG")
    set(CMAKE_CXX_FLAGS_RELEASE "-O1 -DNDEBUG")
endif()
