# One sanitizer variant per build folder; every target, JUCE included, is instrumented
# so that reports point into real frames rather than uninstrumented library code.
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
