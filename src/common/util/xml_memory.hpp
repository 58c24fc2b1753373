#pragma once
// Memory for parsed XML documents. pugixml takes a document's memory in blocks of a few
// sizes and gives all of it back when the document goes; the C library then hands it
// to the system, and the next document of the same size faults it in again page by
// page, which costs more than the parse itself (a 300-game list takes about 2 MB).
namespace qiv::xml {

// Makes pugixml keep freed blocks (up to 64 MB) for the next documents instead of
// returning them. Process-wide and idempotent; done when the program starts in every
// program that parses through parse_document.
void keep_parser_memory();

}  // namespace qiv::xml
