# What each fuzz target and the seed writer need beside the engine
# libraries: the sources compiled into them and the libraries they link.
# Included by the fuzz build (fuzz/CMakeLists.txt), whose targets are
# instrumented, and by the test build (tests/fuzz), whose replay programs run
# each target's body over its stored inputs.
set(QEN_FUZZ_ENGINE_LIBS qplat_win32 qplat_winmm qplat_d3d9 qplat_dsound qplat_gdi qplat_imm qen_math qen_core qen_io
    qen_sound qen_graphics qen_model qen_effect quorvane_save)

set(_qen_fuzz_map_src ${PROJECT_SOURCE_DIR}/game/race/MapDataFile.cpp ${PROJECT_SOURCE_DIR}/game/race/RaceTypes.cpp
    ${PROJECT_SOURCE_DIR}/tools/mapdata/MapDataWriter.cpp)
set(_qen_fuzz_peer_stream_src ${PROJECT_SOURCE_DIR}/net/ByteQueue.cpp ${PROJECT_SOURCE_DIR}/net/StreamCutter.cpp)

# The target's own sources. The fuzz build compiles instrumented copies of
# the few product sources a target reads; the test build (which sets
# QEN_FUZZ_LINK_LIBRARIES) links their libraries instead, so that each
# product source is compiled once, in its own library. The resource
# controller's list and scene readers link the application library, given as
# app_lib (an instrumented build of it in the fuzz build).
function(qen_fuzz_uses target)
  cmake_parse_arguments(USE "" "" "SOURCES;LIBRARIES" ${ARGN})
  if(QEN_FUZZ_LINK_LIBRARIES)
    target_link_libraries(${target} PRIVATE ${USE_LIBRARIES})
  else()
    target_sources(${target} PRIVATE ${USE_SOURCES})
  endif()
endfunction()

function(qen_fuzz_target_extras target base app_lib)
  if(base STREQUAL "resource_list")
    target_link_libraries(${target} PRIVATE ${app_lib})
  elseif(base STREQUAL "colour_set")
    # The colour-set (.col) reader of the race: one source with no
    # dependency of its own.
    qen_fuzz_uses(${target} SOURCES ${PROJECT_SOURCE_DIR}/game/race/ColourSetFile.cpp LIBRARIES quorvane_race)
  elseif(base STREQUAL "map_data")
    # The stage map reader, the enemy table it checks names against, and
    # its writer.
    qen_fuzz_uses(${target} SOURCES ${_qen_fuzz_map_src} LIBRARIES qen_mapdata quorvane_race)
  elseif(base STREQUAL "peer_stream")
    # The peer stream cutter: pure, no platform.
    qen_fuzz_uses(${target} SOURCES ${_qen_fuzz_peer_stream_src} LIBRARIES qen_net)
  elseif(base STREQUAL "lobby_packet")
    # The lobby format and records with the stream cutter; the code-page
    # conversions come with the platform library.
    qen_fuzz_uses(${target} SOURCES ${_qen_fuzz_peer_stream_src} ${PROJECT_SOURCE_DIR}/game/online/LobbyProtocol.cpp
                  ${PROJECT_SOURCE_DIR}/game/online/LobbyRecords.cpp LIBRARIES quorvane_online qen_net)
  elseif(base STREQUAL "upnp_reply")
    # The router's answers to the port-mapping client.
    qen_fuzz_uses(${target} SOURCES ${PROJECT_SOURCE_DIR}/net/UPnPText.cpp LIBRARIES qen_net)
  elseif(base STREQUAL "ranking_reply")
    # The record server's reply.
    qen_fuzz_uses(${target} SOURCES ${PROJECT_SOURCE_DIR}/game/online/RankingFormat.cpp LIBRARIES quorvane_online)
  endif()
endfunction()

# The seed writer: the engine's own writers (the plain libraries), so the
# seeds are what the game writes.
function(qen_fuzz_seed_writer target)
  add_executable(${target} ${PROJECT_SOURCE_DIR}/fuzz/make_seeds.cpp)
  target_link_libraries(${target} PRIVATE qen_io qen_imagelib qen_effect qen_model quorvane_save qen_app)
  qen_fuzz_uses(${target}
                SOURCES ${PROJECT_SOURCE_DIR}/game/race/ColourSetFile.cpp ${_qen_fuzz_map_src}
                        ${PROJECT_SOURCE_DIR}/net/UPnPText.cpp ${PROJECT_SOURCE_DIR}/game/online/RankingFormat.cpp
                LIBRARIES qen_mapdata quorvane_race qen_net quorvane_online)
endfunction()

# The harness sources, one target each: fuzz/NAME_fuzz.cpp.
file(GLOB QEN_FUZZ_HARNESSES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/fuzz/*_fuzz.cpp")
