# Each fuzz target: fuzz/<name>_fuzz.cpp and the libraries it links.
set(PELAGOR_FUZZ_TARGETS
  tuning_text    "pelagor_utils"
  pack_storage   "pelagor_utils"
  shader_asm     "pelagor_platform"
  hlsl           "pelagor_platform"
  effect_text    "pelagor_platform"
  image          "pelagor_platform"
  settings_text  "pelagor_app_common"
  registry_value "pelagor_app_common"
  effect_xml     "pelagor_graphics,PkgConfig::LUAJIT,tinyxml::tinyxml"
  lua_meta_text  "pelagor_graphics,PkgConfig::LUAJIT,tinyxml::tinyxml"
  lua_patterns   "pelagor_luasandbox,PkgConfig::LUAJIT"
  tangent_cache  "pelagor_graphics"
  dds_skip       "pelagor_graphics"
  font           "pelagor_graphics"
  scene_pack     "pelagor_scene"
  scene_load     "pelagor_scene"
  camera_states  "pelagor_scene"
  wave           "pelagor_sound"
  ogg            "pelagor_sound"
  playlist       "pelagor_sound"
  sound_object   "pelagor_sound"
  playlist_tracks "pelagor_sound"
  language_table "pelagor_utils"
  testing_mode_switch "pelagor_app"
  shader_translator "pelagor_platform"
  wave_field "pelagor_underwater"
  leaves_groups "pelagor_underwater"
  surface_cache  "pelagor_animation"
  command_line   "pelagor_settings,pelagor_usage_services")

# The program <program> of target <name>: its source (and the further sources given), linked with
# only the target's own libraries. The fuzz tree and the replay suite both build their programs so.
function(pelagor_fuzz_program program name libs)
  add_executable(${program} ${CMAKE_SOURCE_DIR}/fuzz/${name}_fuzz.cpp ${ARGN})
  target_include_directories(${program} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/platform/src
                             ${CMAKE_SOURCE_DIR}/fuzz)
  target_link_libraries(${program} PRIVATE ${libs})
  add_dependencies(${program} pelagor_hlsl_helper)
endfunction()

# Calls fn(name libs) for every target whose source exists and whose libraries are built.
macro(pelagor_for_each_fuzz_target fn)
  set(_fuzz_list ${PELAGOR_FUZZ_TARGETS})
  while(_fuzz_list)
    list(POP_FRONT _fuzz_list _fuzz_name _fuzz_libs)
    string(REPLACE "," ";" _fuzz_libs "${_fuzz_libs}")
    set(_fuzz_ok EXISTS ${CMAKE_SOURCE_DIR}/fuzz/${_fuzz_name}_fuzz.cpp)
    foreach(_lib ${_fuzz_libs})
      if(NOT TARGET ${_lib})
        set(_fuzz_ok OFF)
      endif()
    endforeach()
    if(EXISTS ${CMAKE_SOURCE_DIR}/fuzz/${_fuzz_name}_fuzz.cpp AND _fuzz_ok)
      cmake_language(CALL ${fn} ${_fuzz_name} "${_fuzz_libs}")
    endif()
  endwhile()
endmacro()
