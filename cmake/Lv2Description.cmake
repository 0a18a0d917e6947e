# Mends what the framework writes into the LV2 bundle's description, so that lv2_validate
# accepts it and hosts read what the plug-in means:
# - the maker's address as a bare <user@host>, which LV2 hosts resolve as a file beside the
#   bundle (made a mailto: IRI);
# - no plug-in class beyond lv2:Plugin (hosts file it under Distortion), and no doap:Project,
#   the only subject doap:maintainer and doap:release may describe;
# - lv2:portProperty on parameters, which are not ports (the scale points stay, and a host
#   still finds the choices there);
# - scale points of a choice at normalised values (0, 0.2 .. 1) where the parameter's range
#   is its plain one (0 .. 5): the k-th point of n is placed at min + k (max - min) / (n - 1);
# - the editor's extension data and optional features mixed up (noUserResize is a feature,
#   the options interface is extension data);
# - the Default preset's state key, a property nobody defines.
# Run with -DBUNDLE=path/to/TorvaneDemo.lv2 -DEMAIL=user@host.
cmake_minimum_required(VERSION 3.22)

set(dsp "${BUNDLE}/dsp.ttl")
file(READ "${dsp}" text)
string(REPLACE "<${EMAIL}>" "<mailto:${EMAIL}>" text "${text}")
string(REPLACE "\ta lv2:Plugin ;" "\ta lv2:Plugin, lv2:DistortionPlugin, doap:Project ;" text "${text}")
string(REGEX REPLACE "\tlv2:portProperty lv2:enumeration (, lv2:toggled )?;\n" "" text "${text}")

# Statements are separated by blank lines; only those with scale points change.
set(mended "")
set(rest "${text}")
while(NOT rest STREQUAL "")
    string(FIND "${rest}" "\n\n" cut)
    if(cut EQUAL -1)
        set(statement "${rest}")
        set(rest "")
    else()
        math(EXPR after "${cut} + 2")
        string(SUBSTRING "${rest}" 0 ${after} statement)
        string(SUBSTRING "${rest}" ${after} -1 rest)
    endif()
    if(statement MATCHES "lv2:scalePoint")
        string(REGEX MATCH "lv2:minimum ([-0-9]+) ;" _ "${statement}")
        set(low "${CMAKE_MATCH_1}")
        string(REGEX MATCH "lv2:maximum ([-0-9]+)" _ "${statement}")
        set(high "${CMAKE_MATCH_1}")
        string(REGEX MATCHALL "rdf:value " points "${statement}")
        list(LENGTH points count)
        if(low STREQUAL "" OR high STREQUAL "" OR count LESS 2)
            message(FATAL_ERROR "${dsp}: a parameter with scale points but no whole-number range:\n${statement}")
        endif()
        math(EXPR span "${high} - ${low}")
        math(EXPR gaps "${count} - 1")
        math(EXPR leftover "${span} % ${gaps}")
        if(NOT leftover EQUAL 0)
            message(FATAL_ERROR "${dsp}: ${count} scale points do not fall on whole numbers in ${low} .. ${high}")
        endif()
        math(EXPR step "${span} / ${gaps}")
        set(placed "")
        set(index 0)
        while(TRUE)
            string(REGEX MATCH "rdf:value [^ ]+ ;" point "${statement}")
            if(point STREQUAL "")
                break()
            endif()
            string(FIND "${statement}" "${point}" at)
            string(LENGTH "${point}" length)
            math(EXPR past "${at} + ${length}")
            math(EXPR value "${low} + ${index} * ${step}")
            string(SUBSTRING "${statement}" 0 ${at} head)
            string(APPEND placed "${head}rdf:value ${value} ;")
            string(SUBSTRING "${statement}" ${past} -1 statement)
            math(EXPR index "${index} + 1")
        endwhile()
        set(statement "${placed}${statement}")
    endif()
    string(APPEND mended "${statement}")
endwhile()
file(WRITE "${dsp}" "${mended}")

set(ui "${BUNDLE}/ui.ttl")
if(EXISTS "${ui}")
    file(READ "${ui}" text)
    string(REPLACE "\t\topts:interface ,\n\t\tui:noUserResize ,\n" "\t\topts:interface ,\n" text "${text}")
    string(REPLACE "\t\topts:interface ,\n\t\topts:options ;" "\t\topts:options ;" text "${text}")
    file(WRITE "${ui}" "${text}")
endif()

# The preset stores the program number under this key; declaring it lets readers know it.
set(manifest "${BUNDLE}/manifest.ttl")
file(READ "${manifest}" text)
string(REGEX MATCH "state:state \\[ <([^>]+)> " _ "${text}")
set(key "${CMAKE_MATCH_1}")
if(NOT key STREQUAL "" AND NOT text MATCHES "a <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property>")
    string(APPEND text
        "<${key}>\n"
        "\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n"
        "\trdfs:label \"Program\" ;\n"
        "\trdfs:range xsd:int .\n")
endif()
file(WRITE "${manifest}" "${text}")
