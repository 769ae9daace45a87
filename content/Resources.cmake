# The renderer's own content, embedded as resources. Test suites that need the real
# files call this for their executable too.
function(pelagor_renderer_resources target)
  pelagor_embed_resources(${target} CONTROLFILE "#108" ${CMAKE_SOURCE_DIR}/content/tuning/CONTROLFILE)
  pelagor_embed_resources(${target} "#10" "DIFFUSE.XML" ${CMAKE_SOURCE_DIR}/content/effects/Diffuse.xml)
  pelagor_embed_resources(${target} "#10" "MATERIAL.XML" ${CMAKE_SOURCE_DIR}/content/effects/Material.xml)
  pelagor_embed_resources(${target} "#10" "LIGHT.XML" ${CMAKE_SOURCE_DIR}/content/effects/Light.xml)
  pelagor_embed_resources(${target} "#10" "DIFFUSELIGHT.XML" ${CMAKE_SOURCE_DIR}/content/effects/DiffuseLight.xml)
  pelagor_embed_resources(${target} "#10" "DIFFUSEALPHA.XML" ${CMAKE_SOURCE_DIR}/content/effects/DiffuseAlpha.xml)
  pelagor_embed_resources(${target} "#10" "DIFFUSEDIFFUSE2.XML" ${CMAKE_SOURCE_DIR}/content/effects/DiffuseDiffuse2.xml)
  # The language table, made by tools/languages/make_languages.py from Languages.txt.
  pelagor_embed_resources(${target} "#10" "#111" ${CMAKE_SOURCE_DIR}/content/languages/Languages.xml)
  # Packed bitmap fonts, made by tools/fonts/make_fonts from DejaVu Sans.
  pelagor_embed_resources(${target} "#10" "NEWFONT.FNT" ${CMAKE_SOURCE_DIR}/content/fonts/NEWFONT.FNT)
  pelagor_embed_resources(${target} "#10" "RUSFONT.FNT" ${CMAKE_SOURCE_DIR}/content/fonts/RUSFONT.FNT)
endfunction()
