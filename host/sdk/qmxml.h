#pragma once
// XML routines of the host: service answers to record sets and record hierarchies, record sets
// back to XML (for the server), and the parameter-string operator.
//
// Answer layout (UTF-8), the one place where it is defined:
//
//   <Data>
//     <Fields>
//       <F n="L_ID" t="int"/>                 t: int | float | decimal | string | date | datetime | bool
//       <F n="N_JE" t="decimal" s="2"/>       s: scale (digits after the point) of a decimal
//     </Fields>
//     <Rows>
//       <R L_ID="1" N_JE="12.50" VC_NAME="..."/>
//     </Rows>
//   </Data>
//
// - One attribute per field, named as the field; a missing attribute is null. An empty value is
//   an empty text for string fields and null for every other type.
// - Values: int as decimal digits with an optional sign; float in C locale, shortest text that
//   reads back exactly; decimal as plain digits with the point (no exponent); date "yyyy-MM-dd";
//   datetime "yyyy-MM-ddTHH:mm:ss" with ".zzz" when the milliseconds are not 0; bool "1" or "0".
// - Attribute values are escaped for & < > " and tab, line feed and carriage return are written
//   as character references so that they survive attribute normalisation.
// - A document type declaration, invalid UTF-8 or nesting deeper than a few levels is refused.
//
// Parameter strings built by TXMLOperator: "<Params><FundID>1,2</FundID>...</Params>", one child
// element per named value, its text escaped.
//
// Declarations of XmlToRecordSet, RecordSetToXml, XmlDataToXmlTree and TXMLOperator follow
// below (see the implementation in this folder).
