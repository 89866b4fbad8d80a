# Fuzz targets of the picture overlay: the overlay model under any sequence of
# calls and frame rectangles, and the picture-fitting and valid-area
# arithmetic under any sizes, ratios and points.
qv_add_fuzz(render_overlay SOURCES render_overlay_fuzz.cpp LIBS qvwindow_overlay)
