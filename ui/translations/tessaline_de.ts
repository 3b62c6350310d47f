<?xml version='1.0' encoding='utf-8'?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>CListUndo</name>
    <message>
        <source>Move 1 row</source>
        <translation>1 Zeile verschieben</translation>
    </message>
    <message>
        <source>Move %1 rows</source>
        <translation>%1 Zeilen verschieben</translation>
    </message>
    <message>
        <source>Add 1 row</source>
        <translation>1 Zeile hinzufügen</translation>
    </message>
    <message>
        <source>Add %1 rows</source>
        <translation>%1 Zeilen hinzufügen</translation>
    </message>
    <message>
        <source>Delete 1 row</source>
        <translation>1 Zeile löschen</translation>
    </message>
    <message>
        <source>Delete %1 rows</source>
        <translation>%1 Zeilen löschen</translation>
    </message>
</context>
<context>
    <name>CMainDialog</name>
    <message>
        <source>--Convert pictures to animation file 1.1</source>
        <translation>--Bilder in eine Animationsdatei umwandeln 1.1</translation>
    </message>
    <message>
        <source>&amp;About Lumetra Velmora...</source>
        <translation>Ü&amp;ber Lumetra Velmora...</translation>
    </message>
    <message>
        <source>All supported (%1 %2)</source>
        <translation>Alle lesbaren Dateien (%1 %2)</translation>
    </message>
    <message>
        <source>Image files (%1)</source>
        <translation>Bilddateien (%1)</translation>
    </message>
    <message>
        <source>Video files (%1)</source>
        <translation>Videodateien (%1)</translation>
    </message>
    <message>
        <source>Still picture list:</source>
        <translation>Liste der Einzelbilder:</translation>
    </message>
    <message>
        <source>&amp;Add Pictures</source>
        <translation>B&amp;ilder laden</translation>
    </message>
    <message>
        <source>Add &amp;Dir</source>
        <translation>&amp;Ordner laden</translation>
    </message>
    <message>
        <source>&amp;Scan</source>
        <translation>&amp;Scannen</translation>
    </message>
    <message>
        <source>D&amp;elete</source>
        <translation>&amp;Löschen</translation>
    </message>
    <message>
        <source>Move &amp;Up</source>
        <translation>Nach ob&amp;en</translation>
    </message>
    <message>
        <source>Move Dow&amp;n</source>
        <translation>Nach &amp;unten</translation>
    </message>
    <message>
        <source>&amp;Convert Now</source>
        <translation>&amp;Jetzt umwandeln</translation>
    </message>
    <message>
        <source>A&amp;bout</source>
        <translation>I&amp;nfo</translation>
    </message>
    <message>
        <source>1 file could not be read: </source>
        <translation>1 Datei konnte nicht gelesen werden: </translation>
    </message>
    <message>
        <source>%1 files could not be read: </source>
        <translation>%1 Dateien konnten nicht gelesen werden: </translation>
    </message>
    <message>
        <source>

not a picture or video that can be read</source>
        <translation>

weder ein lesbares Bild noch ein lesbares Video</translation>
    </message>
    <message>
        <source>Reading %1 (%2 frames so far)</source>
        <translation>%1 wird gelesen (bisher %2 Einzelbilder)</translation>
    </message>
    <message>
        <source>Reading %1</source>
        <translation>%1 wird gelesen</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>Add image files</source>
        <translation>Bilddateien hinzufügen</translation>
    </message>
    <message>
        <source>Choose a directory to add image files</source>
        <translation>Wählen Sie den Ordner, dessen Bilddateien hinzugefügt werden sollen</translation>
    </message>
    <message>
        <source>Close and throw away the list of 1 picture?</source>
        <translation>Schließen und die Liste mit 1 Bild verwerfen?</translation>
    </message>
    <message>
        <source>Close and throw away the list of %1 pictures?</source>
        <translation>Schließen und die Liste mit %1 Bildern verwerfen?</translation>
    </message>
    <message>
        <source>&amp;Undo %1</source>
        <translation>&amp;Rückgängig: %1</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Rückgängig</translation>
    </message>
    <message>
        <source>&amp;Redo %1</source>
        <translation>&amp;Wiederholen: %1</translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation>&amp;Wiederholen</translation>
    </message>
    <message>
        <source>Move 1 row</source>
        <translation>1 Zeile verschieben</translation>
    </message>
    <message>
        <source>Move %1 rows</source>
        <translation>%1 Zeilen verschieben</translation>
    </message>
</context>
<context>
    <name>CPictureListModel</name>
    <message>
        <source>
could not be read: the render makes it a black frame</source>
        <translation>
nicht lesbar: die Umwandlung macht daraus ein schwarzes Bild</translation>
    </message>
    <message>
        <source>index</source>
        <translation>Nr.</translation>
    </message>
    <message>
        <source>File Name</source>
        <translation>Dateiname</translation>
    </message>
    <message>
        <source>Width*Height*Color</source>
        <translation>Breite*Höhe*Farbtiefe</translation>
    </message>
</context>
<context>
    <name>CRenderDialog</name>
    <message>
        <source>Assembling the animation...</source>
        <translation>Die Animation wird zusammengesetzt...</translation>
    </message>
    <message>
        <source>Completing the movie...</source>
        <translation>Der Film wird abgeschlossen...</translation>
    </message>
</context>
<context>
    <name>CVideoOptionDialog</name>
    <message>
        <source>Video Option</source>
        <translation>Video-Optionen</translation>
    </message>
    <message>
        <source>File T&amp;ype</source>
        <translation>Dateit&amp;yp</translation>
    </message>
    <message>
        <source>Frame &amp;rate</source>
        <translation>Bil&amp;drate</translation>
    </message>
    <message>
        <source>As the &amp;sources</source>
        <translation>Wie die &amp;Quellen</translation>
    </message>
    <message>
        <source>frames/s</source>
        <translation>Bilder/s</translation>
    </message>
    <message>
        <source>&amp;Width</source>
        <translation>B&amp;reite</translation>
    </message>
    <message>
        <source>pixel</source>
        <translation>Pixel</translation>
    </message>
    <message>
        <source>&amp;Height</source>
        <translation>&amp;Höhe</translation>
    </message>
    <message>
        <source>&amp;Colours:</source>
        <translation>&amp;Farben:</translation>
    </message>
    <message>
        <source>Standard palette</source>
        <translation>Standardpalette</translation>
    </message>
    <message>
        <source>Best for these pictures</source>
        <translation>Die besten für diese Bilder</translation>
    </message>
    <message>
        <source>&amp;Lossy:</source>
        <translation>Ver&amp;lust:</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Keiner</translation>
    </message>
    <message>
        <source>0 to 200: a smaller file, colours a little off</source>
        <translation>0 bis 200: eine kleinere Datei, die Farben etwas ungenauer</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>For the web</source>
        <translation>Für das Web</translation>
    </message>
    <message>
        <source>&amp;Quality</source>
        <translation>&amp;Qualität</translation>
    </message>
    <message>
        <source>The folder %1 does not exist.
Create it?</source>
        <translation>Den Ordner %1 gibt es nicht.
Soll er angelegt werden?</translation>
    </message>
    <message>
        <source>%1 already exists.
Replace it?</source>
        <translation>%1 ist schon vorhanden.
Soll die Datei ersetzt werden?</translation>
    </message>
    <message>
        <source>%1 already exists in the folder %2.
Replace it?</source>
        <translation>%1 ist im Ordner %2 schon vorhanden.
Soll das Bild ersetzt werden?</translation>
    </message>
    <message>
        <source>%1 and 1 more picture of this conversion already exist in the folder %2.
Replace them?</source>
        <translation>%1 und ein weiteres Bild dieser Umwandlung sind im Ordner %2 schon vorhanden.
Sollen sie ersetzt werden?</translation>
    </message>
    <message>
        <source>%1 and %2 more pictures of this conversion already exist in the folder %3.
Replace them?</source>
        <translation>%1 und %2 weitere Bilder dieser Umwandlung sind im Ordner %3 schon vorhanden.
Sollen sie ersetzt werden?</translation>
    </message>
    <message>
        <source>Save As</source>
        <translation>Speichern unter</translation>
    </message>
    <message>
        <source>Output &amp;file</source>
        <translation>A&amp;usgabedatei</translation>
    </message>
</context>
<context>
    <name>FolderPickerDialog</name>
    <message>
        <source>Browse for Folder</source>
        <translation>Ordner suchen</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
</context>
<context>
    <name>OutputType</name>
    <message>
        <source>Avi Movie</source>
        <translation>Avi-Film</translation>
    </message>
    <message>
        <source>Gif Animation</source>
        <translation>Gif-Animation</translation>
    </message>
    <message>
        <source>Swf Animation</source>
        <translation>Swf-Animation</translation>
    </message>
    <message>
        <source>Jpg Sequence</source>
        <translation>Jpg-Folge</translation>
    </message>
    <message>
        <source>Tga Sequence</source>
        <translation>Tga-Folge</translation>
    </message>
    <message>
        <source>Bmp Sequence</source>
        <translation>Bmp-Folge</translation>
    </message>
    <message>
        <source>Icon Sequence</source>
        <translation>Icon-Folge</translation>
    </message>
    <message>
        <source>Mp4 Movie</source>
        <translation>Mp4-Film</translation>
    </message>
    <message>
        <source>WebM Movie</source>
        <translation>WebM-Film</translation>
    </message>
    <message>
        <source>WebP Animation</source>
        <translation>WebP-Animation</translation>
    </message>
    <message>
        <source>APNG Animation</source>
        <translation>APNG-Animation</translation>
    </message>
    <message>
        <source>Png Sequence</source>
        <translation>Png-Folge</translation>
    </message>
</context>
<context>
    <name>SettingsCheck</name>
    <message>
        <source>Please input ouput file name</source>
        <translation>Bitte geben Sie den Namen der Ausgabedatei ein</translation>
    </message>
    <message>
        <source>Frame rate is wrong</source>
        <translation>Die Bildrate ist ungültig</translation>
    </message>
    <message>
        <source>Please choose an output type.</source>
        <translation>Bitte wählen Sie einen Ausgabetyp.</translation>
    </message>
    <message>
        <source>Please enter a quality between 0 and 100.</source>
        <translation>Bitte geben Sie eine Qualität von 0 bis 100 ein.</translation>
    </message>
    <message>
        <source>Please enter a whole number for the height.</source>
        <translation>Bitte geben Sie für die Höhe eine ganze Zahl ein.</translation>
    </message>
    <message>
        <source>Please enter a whole number for the width.</source>
        <translation>Bitte geben Sie für die Breite eine ganze Zahl ein.</translation>
    </message>
    <message>
        <source>Please enter a height between 1 and 1000.</source>
        <translation>Bitte geben Sie eine Höhe von 1 bis 1000 ein.</translation>
    </message>
    <message>
        <source>Please enter a width between 1 and 1000.</source>
        <translation>Bitte geben Sie eine Breite von 1 bis 1000 ein.</translation>
    </message>
    <message>
        <source>Please enter a height between 1 and 4096.</source>
        <translation>Bitte geben Sie eine Höhe von 1 bis 4096 ein.</translation>
    </message>
    <message>
        <source>Please enter a width between 1 and 4096.</source>
        <translation>Bitte geben Sie eine Breite von 1 bis 4096 ein.</translation>
    </message>
    <message>
        <source>An icon can be at most 255 x 255 pixels. Please enter a height between 1 and 255.</source>
        <translation>Ein Icon kann höchstens 255 x 255 Pixel groß sein. Bitte geben Sie eine Höhe von 1 bis 255 ein.</translation>
    </message>
    <message>
        <source>An icon can be at most 255 x 255 pixels. Please enter a width between 1 and 255.</source>
        <translation>Ein Icon kann höchstens 255 x 255 Pixel groß sein. Bitte geben Sie eine Breite von 1 bis 255 ein.</translation>
    </message>
</context>
</TS>