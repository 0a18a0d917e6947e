# Brings in the framework: Debian's package, or the source checkout in TORVANE_JUCE_DIR.
#
# Fixes the framework needs but the version in use lacks are patch files under
# patches/juce/<framework version>/, applied in name order (NNNN-name.patch) to a copy of
# the framework in the build tree; the installed framework and the checkout are never
# touched. A version with no patch folder is used as it is. A patch that does not apply
# stops the configure step, naming the patch. See patches/juce/README.md.

option(TORVANE_JUCE_PATCHES "Build the framework from a patched copy; OFF builds it as found, to see what a patch mends" ON)
set(TORVANE_JUCE_PATCH_ROOT "${CMAKE_CURRENT_LIST_DIR}/../patches/juce")
get_filename_component(TORVANE_JUCE_PATCH_ROOT "${TORVANE_JUCE_PATCH_ROOT}" ABSOLUTE)

# The version a checkout declares in its top-level project() call.
function(_torvane_checkout_version dir out_var)
    file(STRINGS "${dir}/CMakeLists.txt" project_line REGEX "project\\(JUCE VERSION [0-9.]+")
    if(NOT project_line MATCHES "VERSION ([0-9]+\\.[0-9]+\\.[0-9]+)")
        message(FATAL_ERROR "TORVANE_JUCE_DIR=${dir} is not a framework checkout (no JUCE version in its CMakeLists.txt)")
    endif()
    set(${out_var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# Debian's package config folder (lib/<arch>/cmake/JUCE-<version>), found the way
# find_package would, without loading it: loading it registers the unpatched modules.
function(_torvane_find_juce_package min_version out_dir out_version)
    set(candidates)
    foreach(prefix IN LISTS CMAKE_PREFIX_PATH CMAKE_SYSTEM_PREFIX_PATH)
        file(GLOB found "${prefix}/lib/*/cmake/JUCE-*/JUCEConfig.cmake" "${prefix}/lib/cmake/JUCE-*/JUCEConfig.cmake")
        list(APPEND candidates ${found})
    endforeach()
    foreach(config IN LISTS candidates)
        get_filename_component(dir "${config}" DIRECTORY)
        get_filename_component(name "${dir}" NAME)
        string(REGEX REPLACE "^JUCE-" "" version "${name}")
        if(version VERSION_GREATER_EQUAL min_version)
            set(${out_dir} "${dir}" PARENT_SCOPE)
            set(${out_version} "${version}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "No framework package ${min_version} or newer found: install Debian's "
                        "juce-modules-source (bash scripts/deps.sh does), or pass -DTORVANE_JUCE_DIR=<checkout>")
endfunction()

# Copies `paths` (relative to `source`) to `copy` and applies `patches` there, unless the
# copy already holds exactly this source and these patches.
function(_torvane_patched_copy source copy paths patches)
    set(stamp_text "source ${source}\n")
    foreach(p IN LISTS patches)
        file(SHA256 "${p}" hash)
        get_filename_component(name "${p}" NAME)
        string(APPEND stamp_text "${name} ${hash}\n")
    endforeach()
    set(stamp "${copy}/.torvane-patches")
    if(EXISTS "${stamp}")
        file(READ "${stamp}" old_stamp)
        if(old_stamp STREQUAL stamp_text)
            return()
        endif()
    endif()

    find_program(TORVANE_PATCH_PROGRAM patch)
    if(NOT TORVANE_PATCH_PROGRAM)
        message(FATAL_ERROR "The framework needs patches and 'patch' is not installed (bash scripts/deps.sh installs it)")
    endif()

    file(REMOVE_RECURSE "${copy}")
    foreach(rel IN LISTS paths)
        get_filename_component(parent "${copy}/${rel}" DIRECTORY)
        file(COPY "${source}/${rel}" DESTINATION "${parent}")
    endforeach()
    foreach(p IN LISTS patches)
        execute_process(
            COMMAND "${TORVANE_PATCH_PROGRAM}" -p1 --forward --batch --fuzz=0 --no-backup-if-mismatch -i "${p}"
            WORKING_DIRECTORY "${copy}"
            RESULT_VARIABLE result
            OUTPUT_VARIABLE output
            ERROR_VARIABLE output)
        if(NOT result EQUAL 0)
            # Leave no stamp, so the next configure starts again from a fresh copy.
            message(FATAL_ERROR "Framework patch ${p} does not apply to ${source}:\n${output}")
        endif()
        get_filename_component(name "${p}" NAME)
        message(STATUS "Framework patch applied: ${name}")
    endforeach()
    file(WRITE "${stamp}" "${stamp_text}")
endfunction()

macro(torvane_use_juce min_version)
    if(TORVANE_JUCE_DIR)
        _torvane_checkout_version("${TORVANE_JUCE_DIR}" TORVANE_JUCE_VERSION)
    else()
        _torvane_find_juce_package(${min_version} _torvane_juce_config_dir TORVANE_JUCE_VERSION)
    endif()

    set(TORVANE_JUCE_PATCH_FILES)
    if(TORVANE_JUCE_PATCHES)
        file(GLOB TORVANE_JUCE_PATCH_FILES CONFIGURE_DEPENDS "${TORVANE_JUCE_PATCH_ROOT}/${TORVANE_JUCE_VERSION}/*.patch")
        list(SORT TORVANE_JUCE_PATCH_FILES)
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TORVANE_JUCE_PATCH_FILES})
    set(_torvane_juce_copy "${CMAKE_BINARY_DIR}/patched-juce/${TORVANE_JUCE_VERSION}")

    if(TORVANE_JUCE_DIR)
        if(TORVANE_JUCE_PATCH_FILES)
            # What the framework's own CMake project needs to configure: its modules and
            # build helpers, without its examples and extra tools.
            _torvane_patched_copy("${TORVANE_JUCE_DIR}" "${_torvane_juce_copy}"
                "CMakeLists.txt;LICENSE.md;modules;extras/Build" "${TORVANE_JUCE_PATCH_FILES}")
            add_subdirectory("${_torvane_juce_copy}" JUCE EXCLUDE_FROM_ALL)
        else()
            add_subdirectory("${TORVANE_JUCE_DIR}" JUCE EXCLUDE_FROM_ALL)
        endif()
    elseif(TORVANE_JUCE_PATCH_FILES)
        # The package's own config, pointed at the patched copy of its modules folder;
        # its helpers (juceaide, CMake functions, templates) stay where they are installed.
        file(READ "${_torvane_juce_config_dir}/JUCEConfig.cmake" _torvane_juce_config)
        if(NOT _torvane_juce_config MATCHES "set\\(JUCE_MODULES_DIR \"([^\"]+)\"")
            message(FATAL_ERROR "${_torvane_juce_config_dir}/JUCEConfig.cmake names no modules folder")
        endif()
        set(_torvane_juce_modules "${CMAKE_MATCH_1}")
        get_filename_component(_torvane_juce_root "${_torvane_juce_modules}" DIRECTORY)
        _torvane_patched_copy("${_torvane_juce_root}" "${_torvane_juce_copy}" "modules" "${TORVANE_JUCE_PATCH_FILES}")
        string(REPLACE "${_torvane_juce_modules}" "${_torvane_juce_copy}/modules"
            _torvane_juce_config "${_torvane_juce_config}")
        string(REPLACE "\${CMAKE_CURRENT_LIST_DIR}" "${_torvane_juce_config_dir}"
            _torvane_juce_config "${_torvane_juce_config}")
        set(_torvane_juce_config_copy "${_torvane_juce_copy}/cmake")
        file(WRITE "${_torvane_juce_config_copy}/JUCEConfig.cmake" "${_torvane_juce_config}")
        configure_file("${_torvane_juce_config_dir}/JUCEConfigVersion.cmake"
            "${_torvane_juce_config_copy}/JUCEConfigVersion.cmake" COPYONLY)
        # A build folder configured before keeps the package's own config in JUCE_DIR, which
        # find_package would take over PATHS: point it at the patched copy's.
        set(JUCE_DIR "${_torvane_juce_config_copy}" CACHE PATH "The framework's package config" FORCE)
        find_package(JUCE ${TORVANE_JUCE_VERSION} EXACT CONFIG REQUIRED
            PATHS "${_torvane_juce_config_copy}" NO_DEFAULT_PATH)
    else()
        set(JUCE_DIR "${_torvane_juce_config_dir}" CACHE PATH "The framework's package config" FORCE)
        find_package(JUCE ${min_version} CONFIG REQUIRED PATHS "${_torvane_juce_config_dir}" NO_DEFAULT_PATH)
    endif()

    list(LENGTH TORVANE_JUCE_PATCH_FILES _torvane_juce_patch_count)
    message(STATUS "Framework ${TORVANE_JUCE_VERSION} from ${JUCE_MODULES_DIR} (${_torvane_juce_patch_count} patches)")
endmacro()
