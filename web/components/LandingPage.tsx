"use client";

import Link from "next/link";
import { preload } from "react-dom";
import { BreakAfter } from "./BreakAfter";
import { ImageCompare } from "./ImageCompare";
import { useI18n } from "./I18nProvider";
import { PublicFooter } from "./PublicFooter";
import { OUTPUT_POLICY, PLATFORM_SERVICES, SCENE_TYPES } from "@/lib/scenarios";
import { pickTexts } from "@/lib/i18n";

const SHOWCASE_BEFORE = "/showcase/wedding-before.jpg";
const SHOWCASE_AFTER = "/showcase/wedding-after.jpg";

type Row = { scene: string; count: string; status: string };
type Figure = { value: string; heading: string; body: string };
type Titled = { title: string; body: string };

const texts = {
  de: {
    heroEyebrow: "KI Batch Editing für Hochzeitsfotografie",
    heroTitle: "Dein Hochzeitslook auf ganze Serien. Schnell, sauber, kontrolliert.",
    lead:
      "Für Fotografinnen und Fotografen, die nicht jeden Abend hunderte Regler nachbauen wollen. " +
      "Die App lernt deinen Stil, analysiert Serien über Proxys und liefert nachvollziehbare Korrekturen zurück.",
    highlights: [
      "Nur komprimierte Proxys und Metadaten verlassen dein Gerät",
      "Top-5 Style-Memory pro Bild statt generischer Preset-Logik",
      "XMP plus lokaler JPEG-Export für JPEG-Quellen",
    ],
    primaryLink: "Jetzt anmelden",
    secondaryLink: "App öffnen",
    pills: ["Proxy-only Upload", "XMP-kompatible Sidecars", "Top-5 Style Memory", "Desktop-first Output"],
    consoleBadge: "Studio Dark Standard",
    consoleEyebrow: "Batch Kontrolle",
    consoleHeading: "Serien ordnen, Stil zuweisen und kontrolliert ausgeben",
    consoleBody:
      "Jede Serie wird in Szenen gruppiert, mit deinen Stilreferenzen abgeglichen und als validierter Parameter-Output an die Desktop-App zurückgegeben.",
    figureCaptions: ["Strict Output", "Batch Routing", "Style-Kontext", "Lokaler Output"],
    rows: [
      { scene: "Zeremonie", count: "28 Bilder", status: "Top-5 Stil aktiv" },
      { scene: "Portrait", count: "16 Bilder", status: "Belichtung priorisiert" },
      { scene: "Golden Hour", count: "22 Bilder", status: "Wärme konservativ angepasst" },
      { scene: "Tanzfläche", count: "34 Bilder", status: "Kontrast und Weißabgleich stabilisiert" },
    ] as Row[],
    figures: [
      { value: "100", heading: "Bilder pro Lauf", body: "Batches, die für echte Hochzeitsserien ausgelegt sind." },
      {
        value: "0 RAW",
        heading: "Cloud-Uploads",
        body: "RAW-Dateien bleiben lokal, in die Cloud gehen nur komprimierte Proxys und Metadaten.",
      },
      {
        value: "Top 5",
        heading: "Style-Memory Treffer",
        body: "Nur die passendsten Referenzen prägen den Look jedes einzelnen Bildes.",
      },
      {
        value: "XMP + JPEG",
        heading: "Lokaler Output",
        body: "Sidecars für deinen Editor plus JPEG-Export in Originalauflösung für JPEG-Quellen.",
      },
    ] as Figure[],
    storyEyebrow: "Warum Zarvo klarer arbeitet",
    storyHeading: "Keine Blackbox-Automatik, sondern ein sauber geführter Produktions-Workflow",
    storyBody:
      "Gebaut für wiederholbare Serienarbeit zwischen Hochzeitstag, Editor und finaler Auslieferung, nicht für Ein-Klick-Looks.",
    chips: [
      "Keine RAW-Uploads",
      "Strict JSON Schema",
      "Serverseitige Validierung",
      "Job- und Image-Korrelation",
      "JPEG-Export nur lokal",
      "XMP für Lightroom Classic",
    ],
    features: [
      {
        title: "Stiltreue statt Preset-Raten",
        body: "Das System lernt aus echten Vorher-Nachher-Referenzen deines eigenen Looks.",
      },
      {
        title: "Sauber für bestehende Edit-Workflows",
        body: "Zurück kommen validierte Reglerwerte und XMP-kompatible Parameter, keine Pixel.",
      },
      {
        title: "Für echte Hochzeitstage gebaut",
        body: "Golden Hour, Zeremonie, Portraits, Tanzfläche und gemischte Szenen werden im Batch als Szenen verarbeitet.",
      },
      {
        title: "Desktop-first Ausgabe",
        body: "Dateien wählen, Proxys erzeugen, Job starten, XMP schreiben und JPEGs lokal exportieren, in einem Ablauf.",
      },
    ] as Titled[],
    workflowEyebrow: "So fühlt sich der Workflow an",
    workflowHeading: "Weniger Klickarbeit. Mehr Look-Kontrolle.",
    steps: [
      {
        title: "Serie wählen",
        body: "Dateien werden lokal gelesen, EXIF wird ausgelesen und Duplikate werden vor dem Upload markiert.",
      },
      {
        title: "Stil + Szene matchen",
        body: "Die Cloud sieht nur Proxys, erkennt Szenen und kombiniert sie mit dem Top-5 Style-Memory.",
      },
      {
        title: "Lokal ausgeben",
        body: "Serverseitig validierte Parameter kommen zurück, die App schreibt XMP-Dateien und für JPEG-Quellen lokale Exporte.",
      },
    ] as Titled[],
    closingEyebrow: "Bereit für den ersten Batch?",
    closingHeading: "Zarvo bringt dir Stilkonsistenz, ohne deinen bestehenden Workflow zu zerlegen.",
    closingBody:
      "Training, Batch-Verarbeitung und Login sind für denselben Produktionsablauf in Web und Desktop vorbereitet.",
    closingPrimary: "Login starten",
    closingSecondary: "Dashboard ansehen",
  },
  en: {
    heroEyebrow: "AI Batch Editing for Wedding Photographers",
    heroTitle: "Your wedding look across full sets. Fast, clean, controlled.",
    lead:
      "For photographers who do not want to recreate hundreds of sliders every evening. " +
      "The app learns your style, analyzes sets through proxies, and returns traceable corrections.",
    highlights: [
      "Only compressed proxies and metadata leave your device",
      "Top-5 style memory per image instead of generic preset logic",
      "XMP plus local JPEG export for JPEG sources",
    ],
    primaryLink: "Sign in",
    secondaryLink: "Open app",
    pills: ["Proxy-only upload", "XMP-compatible sidecars", "Top-5 style memory", "Desktop-first output"],
    consoleBadge: "Studio Dark default",
    consoleEyebrow: "Batch control",
    consoleHeading: "Organize sets, match style, and export with control",
    consoleBody:
      "Every set is grouped into scenes, matched against your style references, and returned to the desktop app as validated parameter output.",
    figureCaptions: ["Strict output", "Batch routing", "Style context", "Local output"],
    rows: [
      { scene: "Ceremony", count: "28 images", status: "Top-5 style active" },
      { scene: "Portrait", count: "16 images", status: "Exposure prioritized" },
      { scene: "Golden Hour", count: "22 images", status: "Warmth adjusted conservatively" },
      { scene: "Dancefloor", count: "34 images", status: "Contrast and white balance stabilized" },
    ] as Row[],
    figures: [
      { value: "100", heading: "Images per run", body: "Batches sized for real wedding sets." },
      {
        value: "0 RAW",
        heading: "Cloud uploads",
        body: "RAW files stay local; only compressed proxies and metadata go to the cloud.",
      },
      {
        value: "Top 5",
        heading: "Style-memory matches",
        body: "Only the best-fitting references shape the look of each image.",
      },
      {
        value: "XMP + JPEG",
        heading: "Local output",
        body: "Sidecars for your editor plus same-resolution JPEG export for JPEG sources.",
      },
    ] as Figure[],
    storyEyebrow: "Why Zarvo stays clearer",
    storyHeading: "Not a black-box auto edit, but a production workflow you can trust",
    storyBody:
      "Built for repeatable set work between the wedding day, your editor, and final delivery, not for one-click looks.",
    chips: [
      "No RAW uploads",
      "Strict JSON schema",
      "Server-side validation",
      "Job and image correlation",
      "JPEG export stays local",
      "XMP for Lightroom Classic",
    ],
    features: [
      {
        title: "Style fidelity over preset guessing",
        body: "The system learns from real before/after references of your own look.",
      },
      {
        title: "Clean fit for existing edit workflows",
        body: "It returns validated slider values and XMP-compatible parameters, not pixels.",
      },
      {
        title: "Built for real wedding days",
        body: "Golden hour, ceremony, portraits, dance floor, and mixed scenes are processed as scenes in the batch.",
      },
      {
        title: "Desktop-first output",
        body: "Choose files, create proxies, start a job, write XMP, and export JPEGs locally in one flow.",
      },
    ] as Titled[],
    workflowEyebrow: "What the workflow feels like",
    workflowHeading: "Less repetitive clicking. More look control.",
    steps: [
      {
        title: "Choose the set",
        body: "Files are read locally, EXIF is extracted, and duplicates are marked before upload.",
      },
      {
        title: "Match style and scene",
        body: "The cloud only sees proxies, detects scenes, and combines them with the top-5 style memory.",
      },
      {
        title: "Output locally",
        body: "Server-validated parameters come back, and the app writes XMP files and, for JPEG sources, local exports.",
      },
    ] as Titled[],
    closingEyebrow: "Ready for the first batch?",
    closingHeading: "Zarvo gives you style consistency without breaking your existing workflow.",
    closingBody:
      "Training, batch processing, and sign-in are prepared for the same production flow across web and desktop.",
    closingPrimary: "Start login",
    closingSecondary: "View dashboard",
  },
};

const compareTexts = {
  de: {
    eyebrow: "Echtes Beispiel",
    heading: "Von flach und dunkel zu warm, sauber und lieferbar",
    body: "Das Paarbild zeigt die Art von Korrektur, die das Produkt für Serien stark macht: ruhigeres Gegenlicht, wärmere Hauttöne, straffere Kontraste und ein Look über viele Bilder hinweg.",
    notes: [
      { title: "Belichtung", body: "Mehr Zeichnung im Paar, ohne die Abendstimmung zu verlieren." },
      { title: "Farblook", body: "Wärmere Hauttöne und ein satterer Golden-Hour-Eindruck." },
      {
        title: "Workflow",
        body: "Der Look kommt als Parameterstruktur für deinen Editor, nicht als Blackbox.",
      },
    ] as Titled[],
    beforeAlt: "Vorher-Bild eines Hochzeitspaares bei Gegenlicht",
    afterAlt: "Nachher-Bild desselben Hochzeitspaares mit warmem, kontrastreichem Look",
  },
  en: {
    eyebrow: "Real example",
    heading: "From flat and dark to warm, clean, and deliverable",
    body: "The couple image shows the kind of correction that makes the product strong for sets: calmer backlight, warmer skin tones, tighter contrast, and one look across many frames.",
    notes: [
      { title: "Exposure", body: "More detail on the couple without losing the evening mood." },
      { title: "Color look", body: "Warmer skin tones and a richer golden-hour impression." },
      {
        title: "Workflow",
        body: "The look arrives as a parameter structure for your editor, not as a black box.",
      },
    ] as Titled[],
    beforeAlt: "Before image of a wedding couple in backlight",
    afterAlt: "After image of the same wedding couple with a warm, contrast-rich look",
  },
};

function CompareSection() {
  const { locale } = useI18n();
  const t = pickTexts(compareTexts, locale);
  return (
    <section className="zarvo-home-compare">
      <div className="zarvo-card zarvo-home-compare-card">
        <p className="zarvo-home-eyebrow">{t.eyebrow}</p>
        <h2 className="zarvo-home-compare-heading">{t.heading}</h2>
        <p className="zarvo-home-copy">{t.body}</p>
        <ImageCompare
          beforeSrc={SHOWCASE_BEFORE}
          afterSrc={SHOWCASE_AFTER}
          beforeAlt={t.beforeAlt}
          afterAlt={t.afterAlt}
        />
        <div className="zarvo-home-compare-notes">
          {t.notes.map((note) => (
            <div key={note.title} className="zarvo-subcard">
              <strong>{note.title}</strong>
              <p className="zarvo-home-copy">{note.body}</p>
            </div>
          ))}
        </div>
      </div>
    </section>
  );
}

export function LandingPage() {
  // Hinted here, in the start page's own client component, and not in its server page: the
  // router prefetches the start page's payload from every page that links to it, and hints in
  // a payload are applied to whichever document fetched it.
  preload(SHOWCASE_BEFORE, { as: "image" });
  preload(SHOWCASE_AFTER, { as: "image" });
  const { locale } = useI18n();
  const t = pickTexts(texts, locale);
  const figureValues = ["strict-contracts-ready", String(SCENE_TYPES.length), "Top 5", OUTPUT_POLICY.jpeg.join(" + ")];

  return (
    <main className="zarvo-shell zarvo-home">
      <section className="zarvo-home-hero">
        <div className="zarvo-card zarvo-home-glow zarvo-home-hero-copy">
          <p className="zarvo-home-eyebrow">{t.heroEyebrow}</p>
          <h1 className="zarvo-home-title">{t.heroTitle}</h1>
          <p className="zarvo-home-lead">{t.lead}</p>
          <ul className="zarvo-home-highlights">
            {t.highlights.map((line) => (
              <li key={line}>
                <span className="zarvo-home-dot" aria-hidden="true" />
                {line}
              </li>
            ))}
          </ul>
          <div className="zarvo-actions">
            <Link className="zarvo-button" href="/login">
              {t.primaryLink}
            </Link>
            <Link className="zarvo-button secondary" href="/dashboard">
              {t.secondaryLink}
            </Link>
          </div>
          <div className="zarvo-home-pills">
            {t.pills.map((pill) => (
              <span key={pill} className="zarvo-home-chip">
                {pill}
              </span>
            ))}
          </div>
        </div>

        <aside className="zarvo-card zarvo-home-glow zarvo-home-console">
          <span className="zarvo-status zarvo-home-console-badge">{t.consoleBadge}</span>
          <p className="zarvo-home-eyebrow">{t.consoleEyebrow}</p>
          <h2 className="zarvo-home-console-heading">{t.consoleHeading}</h2>
          <p className="zarvo-home-copy">{t.consoleBody}</p>
          <div className="zarvo-home-console-figures">
            {figureValues.map((value, index) => (
              <div key={t.figureCaptions[index]} className="zarvo-subcard">
                <strong>
                  <BreakAfter text={value} characters="-_" />
                </strong>
                <span className="zarvo-muted">{t.figureCaptions[index]}</span>
              </div>
            ))}
          </div>
          <ul className="zarvo-home-console-rows">
            {t.rows.map((row) => (
              <li key={row.scene}>
                <strong>{row.scene}</strong>
                <span className="zarvo-muted">{row.count}</span>
                <span className="zarvo-status">{row.status}</span>
              </li>
            ))}
          </ul>
          <div className="zarvo-divider" />
          <div className="zarvo-inline-meta zarvo-muted">
            <span>{PLATFORM_SERVICES.join(" / ")}</span>
            <span>{OUTPUT_POLICY.raw.join(" + ")}</span>
          </div>
        </aside>
      </section>

      <section className="zarvo-home-figures">
        {t.figures.map((figure) => (
          <div key={figure.heading} className="zarvo-card zarvo-home-figure">
            <strong className="zarvo-home-figure-value">{figure.value}</strong>
            <h3>{figure.heading}</h3>
            <p className="zarvo-home-copy">{figure.body}</p>
          </div>
        ))}
      </section>

      <CompareSection />

      <section className="zarvo-home-value">
        <div className="zarvo-card zarvo-home-story">
          <p className="zarvo-home-eyebrow">{t.storyEyebrow}</p>
          <h2 className="zarvo-home-story-heading">{t.storyHeading}</h2>
          <p className="zarvo-home-copy">{t.storyBody}</p>
          <div className="zarvo-home-pills">
            {t.chips.map((chip) => (
              <span key={chip} className="zarvo-home-chip">
                {chip}
              </span>
            ))}
          </div>
        </div>
        <div className="zarvo-home-features">
          {t.features.map((feature) => (
            <div key={feature.title} className="zarvo-card">
              <h3>{feature.title}</h3>
              <p className="zarvo-home-copy">{feature.body}</p>
            </div>
          ))}
        </div>
      </section>

      <section className="zarvo-home-workflow">
        <div>
          <p className="zarvo-home-eyebrow">{t.workflowEyebrow}</p>
          <h2 className="zarvo-home-section-heading">{t.workflowHeading}</h2>
        </div>
        <div className="zarvo-home-steps">
          {t.steps.map((step, index) => (
            <div key={step.title} className="zarvo-card zarvo-home-step">
              <span className="zarvo-home-step-number">{String(index + 1).padStart(2, "0")}</span>
              <h3>{step.title}</h3>
              <p className="zarvo-home-copy">{step.body}</p>
            </div>
          ))}
        </div>
      </section>

      <section className="zarvo-card zarvo-home-closing">
        <div>
          <p className="zarvo-home-eyebrow">{t.closingEyebrow}</p>
          <h2 className="zarvo-home-closing-heading">{t.closingHeading}</h2>
          <p className="zarvo-home-copy">{t.closingBody}</p>
        </div>
        <div className="zarvo-actions">
          <Link className="zarvo-button" href="/login">
            {t.closingPrimary}
          </Link>
          <Link className="zarvo-button secondary" href="/dashboard">
            {t.closingSecondary}
          </Link>
        </div>
      </section>

      <PublicFooter />
    </main>
  );
}
