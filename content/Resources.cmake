# One version for both programs: version 1.1, build 10. The version resource (file version
# MAJOR.MINOR.0.BUILD) and the "BUILDHASH" text ("pelagor_" and the build number) are written at
# configure time; the programs report "1.1.10" from them.
set(PELAGOR_VERSION 1.1)
set(PELAGOR_BUILD_NUMBER 10)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
string(REPLACE "." ";" pelagor_version_parts ${PELAGOR_VERSION})
list(GET pelagor_version_parts 0 PELAGOR_VERSION_MAJOR)
list(GET pelagor_version_parts 1 PELAGOR_VERSION_MINOR)
set(PELAGOR_VERSION_DIR ${CMAKE_BINARY_DIR}/version)
file(MAKE_DIRECTORY ${PELAGOR_VERSION_DIR})
execute_process(COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/version/make_version.py
                        ${PELAGOR_VERSION_DIR}/version.res ${PELAGOR_VERSION_MAJOR} ${PELAGOR_VERSION_MINOR}
                        ${PELAGOR_BUILD_NUMBER}
                COMMAND_ERROR_IS_FATAL ANY)
file(CONFIGURE OUTPUT ${PELAGOR_VERSION_DIR}/BUILDHASH CONTENT "pelagor_${PELAGOR_BUILD_NUMBER}")

# Dialogs written as text under content/dialogs/, compiled by tools/dialogs/make_dialog.py at
# configure time into the template layout the platform reads, embedded as RT_DIALOG ("#5").
function(pelagor_dialog_resource target name source)
  get_filename_component(stem ${source} NAME_WE)
  set(out ${CMAKE_BINARY_DIR}/content/dialogs/${stem}.dlgex)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source}
               ${CMAKE_SOURCE_DIR}/tools/dialogs/make_dialog.py)
  execute_process(COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/dialogs/make_dialog.py ${source} ${out}
                  COMMAND_ERROR_IS_FATAL ANY)
  pelagor_embed_resources(${target} "#5" ${name} ${out})
endfunction()

# The playlist dialog's template, for the settings program and the suite that runs the dialog.
function(pelagor_playlist_dialog_resource target)
  pelagor_dialog_resource(${target} "#162" ${CMAKE_SOURCE_DIR}/content/dialogs/162_Playlist.dlg)
endfunction()

# The version resource and the build hash, for each of the two programs (and tests of them).
function(pelagor_version_resources target)
  pelagor_embed_resources(${target} "#16" "#1" ${PELAGOR_VERSION_DIR}/version.res
                                    "#10" "BUILDHASH" ${PELAGOR_VERSION_DIR}/BUILDHASH)
endfunction()

# Textures painted by tools/textures/make_textures into the build tree at build time; every file
# a painter makes is named here.
set(PELAGOR_TEXTURE_DIR ${CMAKE_BINARY_DIR}/content/textures)
set(PELAGOR_TEXTURES Environment.dds Specular.dds Bump1.dds Bump2.dds Bump3.dds Water_Diffuse.dds logo.jpg
                      RayAlpha.dds Plankton01.tga Kelp01.dds Sand01.dds Rock01.dds Rock02.dds)
foreach(frame RANGE 1 32)
  # The caustic film, "Caus01.dds".."Caus32.dds".
  string(LENGTH "${frame}" digits)
  if(digits EQUAL 1)
    set(frame "0${frame}")
  endif()
  list(APPEND PELAGOR_TEXTURES Caus${frame}.dds)
endforeach()
# The creatures' skins (colour, normal map and mirror mask; the small fish but the mackerel have no
# normal map), their shared scale layer and reflection, and the help panel's pictures.
foreach(creature Shark01 Shark02 Shark03 Scomber01)
  list(APPEND PELAGOR_TEXTURES ${creature}SkinNormal.dds)
endforeach()
foreach(creature Shark01 Shark02 Shark03 Scomber01 Herring01 Pilotfish01 Remora01)
  list(APPEND PELAGOR_TEXTURES ${creature}Skin.dds ${creature}SkinMask.dds)
endforeach()
list(APPEND PELAGOR_TEXTURES FishScales01.dds SkinEnv01.dds enter.jpg enter.tga mouse.jpg mouse.tga)
# The sea-grass field of the tests: a tuft, a sand light map and a height map of patches.
list(APPEND PELAGOR_TEXTURES GrassTuft01.dds GrassSand01.dds Grass_Surface01_01.jpg)
# The programs' icon at three sizes and its group directory.
list(APPEND PELAGOR_TEXTURES Icon16.png Icon32.png Icon48.png Icon.grp)
# The settings program's preview still.
list(APPEND PELAGOR_TEXTURES preview.jpg)

# Sounds synthesised by tools/sounds/make_sounds into the build tree at build time: the ambient
# loop and the music.
set(PELAGOR_SOUND_DIR ${CMAKE_BINARY_DIR}/content/sounds)
set(PELAGOR_SOUNDS ambient01.ogg Shark_loop.ogg)
function(pelagor_sound_resources target)
  set(sound_entries "")
  foreach(sound ${PELAGOR_SOUNDS})
    string(TOUPPER ${sound} sound_name)
    list(APPEND sound_entries "#10" ${sound_name} ${PELAGOR_SOUND_DIR}/${sound})
  endforeach()
  pelagor_embed_resources(${target} ${sound_entries})
  add_dependencies(${target} pelagor_sounds)
endfunction()

# The main scene's packs, built by tools/packs/make_packs from the painted textures, and the
# creatures' packs. Every texture they embed must have a painter: a build without its packs would
# be a renderer without its sea.
set(PELAGOR_PACK_DIR ${CMAKE_BINARY_DIR}/content/packs)
set(PELAGOR_PACKS Ocean.SSS Ocean_floor.SSS)
set(PELAGOR_PACK_TEXTURES Water_Diffuse.dds RayAlpha.dds Sand01.dds Rock01.dds Rock02.dds Kelp01.dds)
foreach(frame RANGE 1 32)
  string(LENGTH "${frame}" digits)
  if(digits EQUAL 1)
    set(frame "0${frame}")
  endif()
  list(APPEND PELAGOR_PACK_TEXTURES Caus${frame}.dds)
endforeach()
# The textures of the list that no painter makes, as one line of text (empty when all are made).
function(pelagor_unpainted_textures out)
  set(missing "")
  foreach(texture ${ARGN})
    if(NOT texture IN_LIST PELAGOR_TEXTURES)
      list(APPEND missing ${texture})
    endif()
  endforeach()
  list(JOIN missing " " text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
# The creatures' skins, their shared scale layer and reflection.
set(PELAGOR_CREATURE_PACK_TEXTURES SkinEnv01.dds FishScales01.dds)
foreach(creature Shark01 Shark02 Shark03 Scomber01)
  list(APPEND PELAGOR_CREATURE_PACK_TEXTURES ${creature}SkinNormal.dds)
endforeach()
foreach(creature Shark01 Shark02 Shark03 Scomber01 Herring01 Pilotfish01 Remora01)
  list(APPEND PELAGOR_CREATURE_PACK_TEXTURES ${creature}Skin.dds ${creature}SkinMask.dds)
endforeach()
pelagor_unpainted_textures(missing_text ${PELAGOR_PACK_TEXTURES} ${PELAGOR_CREATURE_PACK_TEXTURES})
if(missing_text)
  message(FATAL_ERROR "The packs embed textures that no painter makes: ${missing_text} "
                      "(PELAGOR_TEXTURES lists what the painters make)")
endif()
set(PELAGOR_CREATURE_PACKS Pelagor_Shark.SSS Units.SSS)
list(APPEND PELAGOR_PACKS ${PELAGOR_CREATURE_PACKS})

# The renderer's own content, embedded as resources. Test suites that need the real
# files call this for their executable too.
function(pelagor_renderer_resources target)
  pelagor_version_resources(${target})
  pelagor_dialog_resource(${target} "#199" ${CMAKE_SOURCE_DIR}/content/dialogs/ErrorReport.dlg)
  pelagor_embed_resources(${target} CONTROLFILE "#108" ${CMAKE_SOURCE_DIR}/content/tuning/CONTROLFILE)
  pelagor_embed_resources(${target} "#10" "DIFFUSE.XML" ${CMAKE_SOURCE_DIR}/content/effects/Diffuse.xml)
  pelagor_embed_resources(${target} "#10" "MATERIAL.XML" ${CMAKE_SOURCE_DIR}/content/effects/Material.xml)
  pelagor_embed_resources(${target} "#10" "LIGHT.XML" ${CMAKE_SOURCE_DIR}/content/effects/Light.xml)
  pelagor_embed_resources(${target} "#10" "DIFFUSELIGHT.XML" ${CMAKE_SOURCE_DIR}/content/effects/DiffuseLight.xml)
  pelagor_embed_resources(${target} "#10" "DIFFUSEALPHA.XML" ${CMAKE_SOURCE_DIR}/content/effects/DiffuseAlpha.xml)
  pelagor_embed_resources(${target} "#10" "DIFFUSEDIFFUSE2.XML" ${CMAKE_SOURCE_DIR}/content/effects/DiffuseDiffuse2.xml)
  # The language table, made by tools/languages/make_languages.py from Languages.txt.
  pelagor_embed_resources(${target} "#10" "#111" ${CMAKE_SOURCE_DIR}/content/languages/Languages.xml)
  pelagor_embed_resources(${target} "#10" "ALPHA.XML" ${CMAKE_SOURCE_DIR}/content/effects/Alpha.xml)
  pelagor_embed_resources(${target} "#10" "BUMP.XML" ${CMAKE_SOURCE_DIR}/content/effects/Bump.xml)
  pelagor_embed_resources(${target} "#10" "DIFFUSEBUMPOMNI.XML" ${CMAKE_SOURCE_DIR}/content/effects/DiffuseBumpOmni.xml)
  pelagor_embed_resources(${target} "#10" "DIFFUSEDIFFUSE2DIFFUSE3.XML" ${CMAKE_SOURCE_DIR}/content/effects/DiffuseDiffuse2Diffuse3.xml)
  pelagor_embed_resources(${target} "#10" "DIFFUSEDIFFUSE2LIGHT.XML" ${CMAKE_SOURCE_DIR}/content/effects/DiffuseDiffuse2Light.xml)
  pelagor_embed_resources(${target} "#10" "DIFFUSEENVIRONMENT.XML" ${CMAKE_SOURCE_DIR}/content/effects/DiffuseEnvironment.xml)
  pelagor_embed_resources(${target} "#10" "DIFFUSEENVIRONMENTALPHA.XML" ${CMAKE_SOURCE_DIR}/content/effects/DiffuseEnvironmentAlpha.xml)
  pelagor_embed_resources(${target} "#10" "DIFFUSEENVIRONMENTBUMP.XML" ${CMAKE_SOURCE_DIR}/content/effects/DiffuseEnvironmentBump.xml)
  pelagor_embed_resources(${target} "#10" "DIFFUSEENVIRONMENTENVIRONMENTALPHA.XML" ${CMAKE_SOURCE_DIR}/content/effects/DiffuseEnvironmentEnvironmentAlpha.xml)
  pelagor_embed_resources(${target} "#10" "DIFFUSELIGHTALPHA.XML" ${CMAKE_SOURCE_DIR}/content/effects/DiffuseLightAlpha.xml)
  pelagor_embed_resources(${target} "#10" "DIFFUSELIGHTBUMP.XML" ${CMAKE_SOURCE_DIR}/content/effects/DiffuseLightBump.xml)
  pelagor_embed_resources(${target} "#10" "DIFFUSELIGHTENVIRONMENT.XML" ${CMAKE_SOURCE_DIR}/content/effects/DiffuseLightEnvironment.xml)
  pelagor_embed_resources(${target} "#10" "ENVIRONMENT.XML" ${CMAKE_SOURCE_DIR}/content/effects/Environment.xml)
  pelagor_embed_resources(${target} "#10" "ENVIRONMENTBUMP.XML" ${CMAKE_SOURCE_DIR}/content/effects/EnvironmentBump.xml)
  pelagor_embed_resources(${target} "#10" "MATDIFFMIXDIFFUSE.XML" ${CMAKE_SOURCE_DIR}/content/effects/MatDiffMixDiffuse.xml)
  pelagor_embed_resources(${target} "#10" "MATDIFFMIXDIFFUSEDIFFUSE2.XML" ${CMAKE_SOURCE_DIR}/content/effects/MatDiffMixDiffuseDiffuse2.xml)
  pelagor_embed_resources(${target} "#10" "SKINNEDDIFFUSE.XML" ${CMAKE_SOURCE_DIR}/content/effects/SkinnedDiffuse.xml)
  pelagor_embed_resources(${target} "#10" "MATDIFFMIX.LUA" ${CMAKE_SOURCE_DIR}/content/effects/MatDiffMix.lua)
  # The creatures' skinned effects, the caustic effects of creatures and stone, the glow's black skin.
  foreach(effect BasicCaustic BasicCausticSkin BlackSkin DiffuseBumpEnvAlphaProjection20
                 DiffuseBumpEnvironmentEnvironmentAlphaSkin DiffuseDiffuse2EnvironmentEnvironmentAlphaSkin
                 DiffuseDiffuse2EnvironmentSkin RockCaustic)
    string(TOUPPER ${effect}.XML effect_resource)
    pelagor_embed_resources(${target} "#10" ${effect_resource} ${CMAKE_SOURCE_DIR}/content/effects/${effect}.xml)
  endforeach()
  # The effects for every other map list a pack material can present, made by
  # tools/effects/make_effects.py.
  file(GLOB generated_effects CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/content/effects/generated/*.xml)
  set(generated_entries "")
  foreach(effect ${generated_effects})
    get_filename_component(effect_name ${effect} NAME)
    string(TOUPPER ${effect_name} effect_name)
    list(APPEND generated_entries "#10" ${effect_name} ${effect})
  endforeach()
  pelagor_embed_resources(${target} ${generated_entries})
  # The desktop overlay's conversion to YUV.
  pelagor_embed_resources(${target} "#10" "OVERLAY.PSH" ${CMAKE_SOURCE_DIR}/content/shaders/Overlay.psh)
  # The ocean surface's effect.
  pelagor_embed_resources(${target} "#10" "UNDERWATER.FX" ${CMAKE_SOURCE_DIR}/content/shaders/Underwater.fx)
  # The wave vertex programs, made by tools/shaders/make_wave_shaders.py.
  file(GLOB wave_programs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/content/shaders/*.VSH)
  set(program_entries "")
  foreach(program ${wave_programs})
    get_filename_component(program_name ${program} NAME)
    list(APPEND program_entries "#10" ${program_name} ${program})
  endforeach()
  pelagor_embed_resources(${target} ${program_entries})
  # Its sky, sun and ripples, painted at build time ("Water_Diffuse.dds" belongs to the pack).
  set(texture_entries "")
  foreach(texture Environment.dds Specular.dds Bump1.dds Bump2.dds Bump3.dds)
    string(TOUPPER ${texture} texture_name)
    list(APPEND texture_entries "#10" ${texture_name} ${PELAGOR_TEXTURE_DIR}/${texture})
  endforeach()
  pelagor_embed_resources(${target} ${texture_entries})
  # The sun rays' effect, the plankton's vertex program and its flake.
  pelagor_embed_resources(${target} "#10" "CAUSTIC.XML" ${CMAKE_SOURCE_DIR}/content/effects/Caustic.xml
                                    "#10" "PARTICLE.VSH" ${CMAKE_SOURCE_DIR}/content/shaders/particle.vsh
                                    "#10" "PLANKTON01.TGA" ${PELAGOR_TEXTURE_DIR}/Plankton01.tga)
  # The logo of the loading screen, painted with them.
  pelagor_embed_resources(${target} "#10" "#104" ${PELAGOR_TEXTURE_DIR}/logo.jpg)
  # The help panel's pictures: the Enter key and the mouse, opaque and with alpha.
  pelagor_embed_resources(${target} "#10" "#209" ${PELAGOR_TEXTURE_DIR}/enter.jpg "#10" "#211" ${PELAGOR_TEXTURE_DIR}/enter.tga
                                    "#10" "#210" ${PELAGOR_TEXTURE_DIR}/mouse.jpg "#10" "#212" ${PELAGOR_TEXTURE_DIR}/mouse.tga)
  add_dependencies(${target} pelagor_textures)
  # The main scene's packs, and the groups file that makes its seaweed sway.
  set(pack_entries "")
  foreach(pack ${PELAGOR_PACKS})
    if(pack IN_LIST PELAGOR_CREATURE_PACKS)
      continue()
    endif()
    string(TOUPPER ${pack} pack_name)
    list(APPEND pack_entries "#10" ${pack_name} ${PELAGOR_PACK_DIR}/${pack})
  endforeach()
  pelagor_embed_resources(${target} ${pack_entries} "#10" "LEAVES.TXT" ${CMAKE_SOURCE_DIR}/content/packs/Leaves.txt)
  add_dependencies(${target} pelagor_packs)
  # Packed bitmap fonts, made by tools/fonts/make_fonts from DejaVu Sans.
  pelagor_embed_resources(${target} "#10" "NEWFONT.FNT" ${CMAKE_SOURCE_DIR}/content/fonts/NEWFONT.FNT)
  pelagor_embed_resources(${target} "#10" "RUSFONT.FNT" ${CMAKE_SOURCE_DIR}/content/fonts/RUSFONT.FNT)
  pelagor_sound_resources(${target})
  # The tray's and the window's icon.
  pelagor_icon_resources(${target})
endfunction()

# Group icon 100 with its images, icon resources 1 to 3 (16, 32 and 48 pixels), painted at build
# time.
function(pelagor_icon_resources target)
  pelagor_embed_resources(${target} "#3" "#1" ${PELAGOR_TEXTURE_DIR}/Icon16.png "#3" "#2" ${PELAGOR_TEXTURE_DIR}/Icon32.png
                                    "#3" "#3" ${PELAGOR_TEXTURE_DIR}/Icon48.png "#14" "#100" ${PELAGOR_TEXTURE_DIR}/Icon.grp)
  add_dependencies(${target} pelagor_textures)
endfunction()

# The settings program's content: the version, the language table (RCDATA 11: the same table as
# the renderer's, which holds the settings dialog's block too), the playlist dialog.
function(pelagor_settings_resources target)
  pelagor_version_resources(${target})
  pelagor_embed_resources(${target} "#10" "#11" ${CMAKE_SOURCE_DIR}/content/languages/Languages.xml)
  pelagor_playlist_dialog_resource(${target})
  pelagor_icon_resources(${target})
endfunction()

# The creatures' packs, for the program and the suites that load them (the other suites' units
# scenes stay empty, as their tests expect).
function(pelagor_creature_pack_resources target)
  set(pack_entries "")
  foreach(pack ${PELAGOR_CREATURE_PACKS})
    string(TOUPPER ${pack} pack_name)
    list(APPEND pack_entries "#10" ${pack_name} ${PELAGOR_PACK_DIR}/${pack})
  endforeach()
  pelagor_embed_resources(${target} ${pack_entries})
  add_dependencies(${target} pelagor_packs)
endfunction()

# The settings program's preview still, shown in the small monitor of the display settings.
function(pelagor_preview_resources target)
  pelagor_embed_resources(${target} "JPEGFILE" "#150" ${PELAGOR_TEXTURE_DIR}/preview.jpg)
  add_dependencies(${target} pelagor_textures)
endfunction()
