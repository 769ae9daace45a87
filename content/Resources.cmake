# The renderer's own content, embedded as resources. Test suites that need the real
# files call this for their executable too.
function(pelagor_renderer_resources target)
  pelagor_embed_resources(${target} CONTROLFILE "#108" ${CMAKE_SOURCE_DIR}/content/tuning/CONTROLFILE)
endfunction()
