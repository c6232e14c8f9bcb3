/* The built-in PDF names: constants that cost no allocation and compare with ==. */
#ifndef KELVO_PDF_NAMES_H
#define KELVO_PDF_NAMES_H

#include "kelvo/pdf/types.h"

/* Every built-in name, in byte-wise order: X(text) where the text is an identifier, else XS(identifier, "text"). */
/* clang-format off */
#define PDF_BUILT_IN_NAMES(X, XS) \
    X(3D) X(A) X(A85) X(AA) X(AESV2) X(AESV3) X(AHx) X(AP) X(AS) X(ASCII85Decode) X(ASCIIHexDecode) X(AcroForm) \
    XS(Adobe_PPKLite, "Adobe.PPKLite") X(All) X(AllOff) X(AllOn) X(Alpha) X(Alternate) X(Annot) X(Annots) X(AnyOff) \
    X(Approved) X(ArtBox) X(AsIs) X(Ascent) X(B) X(BBox) X(BC) X(BE) X(BG) X(BM) X(BPC) X(BS) X(Background) \
    X(BaseEncoding) X(BaseFont) X(BaseState) X(BitsPerComponent) X(BitsPerCoordinate) X(BitsPerFlag) \
    X(BitsPerSample) X(BlackIs1) X(BlackPoint) X(BleedBox) X(Blinds) X(Border) X(Bounds) X(Box) X(Bt) X(Btn) X(Butt) \
    X(ByteRange) X(C) X(C0) X(C1) X(CA) X(CCF) X(CCITTFaxDecode) X(CF) X(CFM) X(CI) X(CIDFontType0) X(CIDFontType0C) \
    X(CIDFontType2) X(CIDSystemInfo) X(CIDToGIDMap) X(CMYK) X(CS) X(CalCMYK) X(CalGray) X(CalRGB) X(CapHeight) \
    X(Caret) X(Catalog) X(Ch) X(CharProcs) X(Circle) X(ClosedArrow) X(Collection) X(ColorSpace) X(ColorTransform) \
    X(Colorants) X(Colors) X(Columns) X(Confidential) X(Configs) X(Contents) X(Coords) X(Count) X(Cover) \
    X(CreationDate) X(Creator) X(CropBox) X(Crypt) X(D) X(DA) X(DC) X(DCT) X(DCTDecode) X(DL) X(DOS) X(DP) X(DR) \
    X(DS) X(DV) X(DW) X(DW2) X(DamagedRowsBeforeError) X(Decode) X(DecodeParms) X(Default) X(DefaultCMYK) \
    X(DefaultGray) X(DefaultRGB) X(Departmental) X(Desc) X(DescendantFonts) X(Descent) X(Design) X(Dest) \
    X(DestOutputProfile) X(Dests) X(DeviceCMYK) X(DeviceGray) X(DeviceN) X(DeviceRGB) X(Di) X(Diamond) \
    X(Differences) X(Dissolve) X(Dm) X(Domain) X(Draft) X(Dur) X(E) X(EF) X(EarlyChange) X(EmbeddedFiles) X(Encode) \
    X(EncodedByteAlign) X(Encoding) X(Encrypt) X(EncryptMetadata) X(EndOfBlock) X(EndOfLine) X(Exclude) \
    X(Experimental) X(Expired) X(ExtGState) X(Extend) X(F) X(FL) X(FRM) X(FS) X(FT) X(Fade) X(Ff) X(Fields) \
    X(FileAttachment) X(Filespec) X(Filter) X(Final) X(First) X(FirstChar) X(FirstPage) X(Fit) X(FitB) X(FitBH) \
    X(FitBV) X(FitH) X(FitR) X(FitV) X(Fl) X(Flags) X(FlateDecode) X(Fly) X(Font) X(FontBBox) X(FontDescriptor) \
    X(FontFile) X(FontFile2) X(FontFile3) X(FontMatrix) X(FontName) X(ForComment) X(ForPublicRelease) X(Form) \
    X(FormType) X(FreeText) X(Function) X(FunctionType) X(Functions) X(G) X(Gamma) X(Glitter) X(GoTo) X(GoToR) \
    X(Group) X(H) X(Height) X(Helv) X(Highlight) X(I) X(IC) X(ICCBased) X(ID) X(IM) X(IRT) X(Identity) \
    XS(Identity_H, "Identity-H") XS(Identity_V, "Identity-V") X(Image) X(ImageMask) X(Index) X(Indexed) X(Info) X(Ink) \
    X(InkList) X(Intent) X(Interpolate) X(IsMap) X(ItalicAngle) X(JBIG2Decode) X(JBIG2Globals) X(JPXDecode) X(JS) \
    X(JavaScript) X(K) X(Kids) X(L) X(LC) X(LE) X(LJ) X(LW) X(LZ) X(LZW) X(LZWDecode) X(Lab) X(Last) X(LastChar) \
    X(LastPage) X(Launch) X(Length) X(Length1) X(Length2) X(Length3) X(Limits) X(Line) X(Linearized) X(Link) \
    X(Locked) X(Luminosity) X(M) X(MK) X(ML) X(MMType1) X(Mac) X(Mask) X(Matrix) X(Matte) X(MaxLen) X(MediaBox) \
    X(Metadata) X(MissingWidth) X(ModDate) X(Movie) X(Multiply) X(N) X(Name) X(Named) X(Names) X(NewWindow) X(Next) \
    X(NextPage) X(None) X(Normal) X(NotApproved) X(NotForPublicRelease) X(O) X(OC) X(OCG) X(OCGs) X(OCMD) \
    X(OCProperties) X(OE) X(OFF) X(ON) X(OP) X(OPM) X(ObjStm) X(Of) X(Off) X(Open) X(OpenArrow) X(OpenType) X(Opt) \
    X(Order) X(Ordering) X(Outlines) X(OutputIntents) X(P) X(PDF) X(PS) X(Page) X(PageMode) X(Pages) X(PaintType) \
    X(Params) X(Parent) X(Pattern) X(PatternType) X(PolyLine) X(Polygon) X(Popup) X(Predictor) X(Prev) X(PrevPage) \
    X(Print) X(PrinterMark) X(ProcSet) X(Producer) X(Properties) X(Push) X(Q) X(QuadPoints) X(R) X(RBGroups) X(RC) \
    X(RClosedArrow) X(RGB) X(RI) X(RL) X(ROpenArrow) X(Range) X(Rect) X(Ref) X(Registry) X(ResetForm) X(Resources) \
    X(Root) X(Rotate) X(Rows) X(RunLengthDecode) X(S) X(SMask) X(SMaskInData) X(Schema) X(Screen) X(Separation) \
    X(Shading) X(ShadingType) X(Si) X(Sig) X(SigFlags) X(Size) X(Slash) X(Sold) X(Sound) X(Split) X(Square) \
    X(Squiggly) X(Stamp) X(Standard) X(StdCF) X(StemV) X(StmF) X(StrF) X(StrikeOut) X(SubFilter) X(Subtype) \
    X(Subtype2) X(Supplement) X(Symb) X(T) X(TR) X(TR2) X(Text) X(TilingType) X(Times) X(Title) X(ToUnicode) \
    X(TopSecret) X(Trans) X(Transparency) X(TrapNet) X(TrimBox) X(TrueType) X(Tx) X(Type) X(Type0) X(Type1) \
    X(Type1C) X(Type3) X(U) X(UE) X(UF) X(URI) X(URL) X(Unchanged) X(Uncover) X(Underline) X(Unix) X(Usage) \
    X(UseBlackPtComp) X(UseCMap) X(UseOutlines) X(UserUnit) X(V) X(V2) X(VE) X(Version) X(Vertices) \
    X(VerticesPerRow) X(View) X(W) X(W2) X(WMode) X(Watermark) X(WhitePoint) X(Widget) X(Width) X(Widths) \
    X(WinAnsiEncoding) X(Wipe) X(XHeight) X(XML) X(XObject) X(XRef) X(XRefStm) X(XStep) X(XYZ) X(YStep) X(ZaDb) \
    XS(adbe_pkcs7_detached, "adbe.pkcs7.detached") X(ca) X(n0) X(n1) X(n2) X(op)
/* clang-format on */

#define PDF_ENUMERATE_NAME(text) PDF_NAME_##text,
#define PDF_ENUMERATE_SPELLED_NAME(identifier, text) PDF_NAME_##identifier,

/* The numeric values of the handles that are constants. To use one as an object, write PDF_NAME(Type). */
/* clang-format off */
typedef enum pdf_name {
    PDF_INDEX_NULL,
    PDF_INDEX_TRUE,
    PDF_INDEX_FALSE,
    PDF_BUILT_IN_NAMES(PDF_ENUMERATE_NAME, PDF_ENUMERATE_SPELLED_NAME)
    PDF_OBJ_STATIC_END
} pdf_name;
/* clang-format on */

#undef PDF_ENUMERATE_NAME
#undef PDF_ENUMERATE_SPELLED_NAME

/* The handle of a built-in name. It needs no keeping or dropping, and pdf_new_name gives the same one for its text. */
#define PDF_NAME(text) ((pdf_obj *)(uintptr_t)PDF_NAME_##text)

/* The null object, which is the null pointer; it also ends the key lists of pdf_dict_getl and pdf_dict_putl. */
#define PDF_OBJ_NULL ((pdf_obj *)(uintptr_t)PDF_INDEX_NULL)
#define PDF_OBJ_TRUE ((pdf_obj *)(uintptr_t)PDF_INDEX_TRUE)
#define PDF_OBJ_FALSE ((pdf_obj *)(uintptr_t)PDF_INDEX_FALSE)

#endif
