# Warnings for the project's own sources only; the framework's sources keep their own settings.
# A source whose name ends in Avx2.cpp is compiled for AVX2/FMA and must only be
# entered after a runtime check of the processor; one ending in Avx512.cpp likewise for
# AVX-512 (F, VL, DQ) on top.
function(torvane_enable_warnings)
    foreach(src IN LISTS ARGN)
        set(opts -Wall -Wextra -Wshadow -Wno-unused-parameter)
        if(src MATCHES "Avx2\\.cpp$")
            list(APPEND opts -mavx2 -mfma)
        elseif(src MATCHES "Avx512\\.cpp$")
            list(APPEND opts -mavx2 -mfma -mavx512f -mavx512vl -mavx512dq)
        endif()
        set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "${opts}")
    endforeach()
endfunction()
