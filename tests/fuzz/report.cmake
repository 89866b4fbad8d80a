# Fuzz targets of the label engine: the template loader, the expression
# language, and data texts rendered through a template with every object.
qv_add_fuzz(reporttemplate SOURCES report_template_fuzz.cpp report_lsan_suppressions.cpp LIBS qvreport)
qv_add_fuzz(reportexpression SOURCES report_expression_fuzz.cpp report_lsan_suppressions.cpp LIBS qvreport)
qv_add_fuzz(reportrender SOURCES report_render_fuzz.cpp report_lsan_suppressions.cpp LIBS qvreport)
