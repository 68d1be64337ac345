#!/usr/bin/env python3
"""Writes MimeTypeRows.h, the two tables of the MIME lookups, from the grouped
listing below: each entry is a subtype followed by its extensions, under its
top-level type. Run from this folder; the build does not run it."""

GROUPS = {
'video': '3gpp 3gp; x-ms-asf asf asx lsf lsx; x-msvideo avi; isivideo fvi; x-mng mng; quicktime mov qt; x-sgi-movie movie; mp4 mp4 mpg4; mpeg mpe mpeg mpg; x-pv-pvx pvx; vnd.rn-realvideo rv; vdo vdo; vivo viv vivo; x-ms-wm wm; x-ms-wmx wmx; wavelet wv; x-ms-wvx wvx',
'application': 'x-authoware-bin aab; x-authoware-map aam; x-authoware-seg aas; postscript ai eps ps; x-mpeg amc; octet-stream ani avb bin bpk class cur dll dmg dms dicom exe ico lha tad ttf; astound asd asn; x-asap asp; x-bcpio bcpio; bld bld; bld2 bld2; x-MS-bmp bmp; x-bzip2 bz2; x-cnc ccn; x-cocoa cco; x-netcdf cdf nc; x-chat chat; x-msclip clp; x-cmx cmx; x-cult3d-object co; x-cpio cpio; mac-compactpro cpt; x-mscardfile crd; x-csh csh; x-director dcr dir dxr; msword doc; x-dot dot; x-dvi dvi; x-autocad dwg dxf; x-expandedbook ebk; x-earthtime etc; x-envoy evy; x-maker fm; x-gca-compressed gca; x-gps gps; x-gtar gtar; x-gzip gz x-gzip; x-hdf hdf; winhlp hlp; mac-binhex40 hqx; x-NET-Install ins; x-ipscript ips; x-ipix ipx; x-jam jam; java-archive jar; x-java-jnlp-file jnlp; x-javascript js; jwc jwc; x-kjx kjx; x-latex latex; fastman lcc; x-digitalloca lcl lcr; lgh lgh; x-lzh lzh; x-msmediaview m13 m14; x-troff-man man; mbedlet mbd; x-mascot mct; x-msaccess mdb; x-troff-me me; x-mif mi mif; x-skt-lbs mmf; x-msmoney mny; x-mocha moc mocha; x-yumekara mof; vnd.mpohun.certificate mpc; vnd.mophun.application mpn; vnd.ms-project mpp; x-mapserver mps; x-mrm mrm; x-troff-ms ms; metastream mts mtx mtz mzv rtg; zip nar zip; ndwn ndwn; x-nif nif; x-scream nmz; x-netfpx npx; x-neva1 nva; oda oda; x-AtlasMate-Plugin oom; x-pan pan; pdf pdf; font-tdpfr pfr; x-perl pm; x-pmd pmd; vnd.ms-powerpoint pot pps ppt; x-cprplayer pqf; cprplayer pqi; x-prc prc; x-ns-proxy-autoconfig proxy; listenup ptlk; x-mspublisher pub; x-rar-compressed rar; rdf+xml rdf; x-richlink rlf; vnd.rn-realplayer rnx; x-troff roff t tr; rtf rtf; x-rogerwilco rwc; x-supercard sca; x-msschedule scd; e-score sdf; x-stuffit sea sit; x-sh sh; x-shar shar; presentations shw; vnd.symbian.install sis; x-Koan skd skm skp skt; x-salsa slc; smil smi smil; studiom smp; futuresplash spl; x-sprite spr sprite; x-spt spt; x-wais-source src; hyperstudio stk; x-sv4cpio sv4cpio; x-sv4crc sv4crc; x-shockwave-flash swf swfl; x-tar tar taz tgz; x-timbuktu tbp tbt; x-tcl tcl; x-tex tex; x-texinfo texi texinfo; vnd.eri.thm thm; x-tkined tki tkined; toc toc; x-msterminal trm; dsptype tsp; t-time ttz; x-ustar ustar; x-uuencode uu uue; x-cdlink vcd; vocaltec-media-desc vmd; vocaltec-media-file vmf; x-dreamcast-vms-info vmi; x-dreamcast-vms vms; vnd.xara web xar; x-InstallShield wis; x-ms-wmd wmd; x-msmetafile wmf; vnd.wap.wmlc wmlc; vnd.wap.wmlscriptc wmlsc wsc; x-ms-wmz wmz; x-mswrite wri; x-wxl wxl; x-xdma xdm xdma; vnd.fujixerox.docuworks xdw; xhtml+xml xht xhtm xhtml; vnd.ms-excel xla xlc xlm xls xlt xlw; x-excel xll; x-xpinstall xpi; x-yz1 yz1; x-compress z; x-zaurus-zac zac',
'audio': 'x-aiff aif aifc aiff; X-Alpha5 als; basic au snd; amr-wb awb; echospeech es esl; melody imy; x-mod it itz m15 mdz mod s3m s3z stm ult xm xmz; x-mpegurl m3u m3url; ma1 ma1; ma2 ma2; ma3 ma3; ma5 ma5; midi mid midi; x-mio mio; x-mpeg mp2 mp3; mpeg mpga; nsnd nsnd; x-pac pac; x-epac pae; vnd.qcelp qcp; x-pn-realaudio ra ram rm rmm rmvb; x-rmf rmf; x-pn-realaudio-plugin rpm; x-smd smd smz; tsplayer tsi; vib vib; voxware vox; x-twinvq-plugin vqe; x-twinvq vqf vql; x-wav wav; x-ms-wax wax; x-ms-wma wma; x-ms-wmv wmv',
'text': 'plain asc txt; css css; html dhtml htm html hts; x-setext etx; x-hdml hdm hdml; vnd.sun.j2me.app-descriptor jad; x-vmel mel; x-mrml mrl; vnd.rn-realtext3d r3t; vnd.rn-realtext rt; richtext rtx; x-sgml sgm sgml; x-speech spc talk; tab-separated-values tsv tsv; x-vcard vcf; vnd.wap.wml wml; vnd.wap.wmlscript wmls wmlscript ws; xml xml xsit xsl; xul xul',
'image': 'x-cals cal mil; cis-cod cod; x-dcx dcx; x-eri eri; x-freehand fh4 fh5 fhc; fif fif; x-fpx fpx; gif gif ifm; ief ief; ifs ifs; j2k j2k; jpeg jpe jpeg jpg jpz; nbmp nbmp; vnd.nok-oplogo-color nokia-op-logo; x-portable-bitmap pbm; x-pcx pcx; x-pda pda; x-portable-graymap pgm; x-pict pict; png png pnz; x-portable-anymap pnm; x-portable-pixmap ppm; x-quicktime qti qtif; x-cmu-raster ras; vnd.rn-realflash rf; x-rgb rgb; vnd.rn-realpix rp; si6 si6; vnd.stiwap.sis si7; vnd.lgtwap.sis si9; vnd svf; svg-xml svg; svh svh; tiff tif tiff; toy toy; vnd.wap.wbmp wbmp; wavelet wi; x-up-wpng wpng; x-xbitmap xbm; x-xpixmap xpm; x-xwindowdump xwd',
'magnus-internal': 'cgi cgi; imagemap map; parsed-html shtml',
'chemical': 'x-csml csm csml; x-embl-dl-nucleotide emb embl; x-gaussian-input gau; x-mdl-molfile mol; x-mopac-input mop; x-pdb pdb xyz',
'x-lml': 'x-evm dcm evm; x-gdb gdb; x-lak lak; x-lml lml; x-lmlpack lmlpack; x-ndb ndb; x-gps rte trk wpt',
'drawing': 'x-dwf dwf',
'x-conference': 'x-cooltalk ice',
'i-world': 'i-vrml ivr',
'x-world': 'x-svr svr; x-vream vre vrw; x-vrml vrml wrl wrz; x-vrt vrt',
'workbook': 'formulaone vts',
}
COUNTS = {'video': 25, 'application': 213, 'audio': 56, 'text': 31, 'image': 51, 'magnus-internal': 3,
          'chemical': 9, 'x-lml': 10, 'drawing': 1, 'x-conference': 1, 'i-world': 1, 'x-world': 7, 'workbook': 1}
DROPPED = set('aifc aiff asc asn dmg dms mi midi mtx mtz mzv pot ppt skm skp skt xdma xhtm xhtml xla xlc xlm xlt '
              'xlw xsit xsl xul'.split())

rows = []
for top, listing in GROUPS.items():
    group = []
    for entry in listing.split('; '):
        subtype, *extensions = entry.split()
        group += [(ext, top + '/' + subtype) for ext in extensions]
    assert len(group) == COUNTS[top], (top, len(group))
    rows += group

# Ascending byte order of the extensions (a stable sort keeps tsv's two rows
# in listing order), then dicom moved directly after dms.
rows.sort(key=lambda row: row[0].encode())
dicom = next(row for row in rows if row[0] == 'dicom')
rows.remove(dicom)
rows.insert(rows.index(next(row for row in rows if row[0] == 'dms')) + 1, dicom)
assert len(rows) == 409

reverse = [row for row in rows if row[0] not in DROPPED]
at = reverse.index(next(row for row in reverse if row[0] == 'rdf')) + 1
reverse[at:at] = [('xml', 'application/xop+xml'), ('xml', 'application/soap+xml')]
assert len(reverse) == 384

def table(name, table_rows):
    lines = ['inline constexpr MimeRow %s[] = {' % name]
    lines += ['    {"%s", "%s"},' % row for row in table_rows]
    lines += ['};', '']
    return lines

out = ['// Generated by make_mime_rows.py; do not edit by hand.',
       '// The rows of the two MIME lookups, {extension, MIME type}, in table order.',
       '#pragma once', '',
       'struct MimeRow {', '    const char* extension;', '    const char* mimeType;', '};', '']
out += ['// GetMimeTypeByExtension: 409 rows.'] + table('kExtensionMimeRows', rows)
out += ['// GetExtensionByMimeType: 384 rows.'] + table('kMimeExtensionRows', reverse)
with open('MimeTypeRows.h', 'w', newline='\n') as f:
    f.write('\n'.join(out))
