# orvex_component(<target> <dir under src> DEPS <targets...> [PCH <headers...>])
# Builds every .cpp below src/<dir> (recursively) into one static library. A directory
# without sources yet gives an interface target, so dependents link before it is filled.
# The library reuses the common precompiled header (orvex_pch), or precompiles its own
# when PCH names the heavy headers only it includes.
function(orvex_component target dir)
  cmake_parse_arguments(C "" "" "DEPS;PCH" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${C_DEPS})
    if(NOT ORVEX_PCH)
    elseif(C_PCH)
      target_precompile_headers(${target} PRIVATE ${ORVEX_PCH_COMMON} ${C_PCH})
    else()
      orvex_use_pch(${target} orvex_pch)
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${C_DEPS})
  endif()
endfunction()
