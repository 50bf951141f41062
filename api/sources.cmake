# The sources of api/: the option table, the runner (its plan, whole-picture and streamed modes) and the C API.
# A new file is one more line here.
set(IMAGE_API_SOURCES
  api/apply.cpp
  api/chain_frames.cpp
  api/c_check.cpp
  api/c_crop_copy.cpp
  api/c_detect.cpp
  api/c_handles.cpp
  api/c_images.cpp
  api/c_operations.cpp
  api/c_operations_table.cpp
  api/c_options.cpp
  api/c_threads.cpp
  api/frame_limit.cpp
  api/info.cpp
  api/option_table.cpp
  api/picture_file.cpp
  api/replace_file.cpp
  api/run_chain.cpp
  api/stream_chain.cpp
  api/values.cpp
  api/version.cpp
)
