# pt_add_library(<folder> SOURCES ... [DEPENDS ...] [JUCE])
# One static library per source folder, named pt_<folder>. Dependencies are one-way and
# listed explicitly; JUCE is opted into, so plain DSP and data code stays framework-free.
function(pt_add_library folder)
    cmake_parse_arguments(ARG "JUCE" "" "SOURCES;DEPENDS" ${ARGN})
    set(target pt_${folder})
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-cpp)
    target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
    if(ARG_JUCE)
        target_link_libraries(${target} PUBLIC pt_juce)
    endif()
endfunction()
