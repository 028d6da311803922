import type { AppLocale } from "./i18n";
import type { LegalSlug } from "./legal-links";
import {
  MAKER_BRAND_LINE,
  MAKER_CONTACT_EMAIL,
  MAKER_NAME,
  MAKER_WEB_URL,
  PRODUCT_NAME,
  PRODUCT_WEB_URL,
} from "./site";
import { pickTexts, textLocale } from "./i18n";

export type LegalEntry = { title: string; body: string };

export type LegalSection = {
  title: string;
  paragraphs?: string[];
  bullets?: string[];
  entries?: LegalEntry[];
  note?: string;
};

export type LegalDocument = {
  eyebrow: string;
  title: string;
  summary: string;
  lastUpdated: string;
  notice?: string;
  sections: LegalSection[];
};

const SUBPROCESSORS: Record<AppLocale, LegalEntry[]> = {
  de: [
    {
      title: "OpenAI",
      body: "Vision- und Structured-Output-Inferenz für Proxy-Bilder, Metadaten und strukturierte Antworten.",
    },
    {
      title: "Supabase",
      body: "Authentifizierung, Datenbank mit Vektorsuche, Konto- und Anwendungsdaten.",
    },
    { title: "Vercel", body: "Hosting der Weboberfläche, Edge-Auslieferung und Deployments." },
    {
      title: "Cloudflare R2",
      body: "Objektspeicher und Auslieferungsweg für Proxy-Uploads und ihre Metadaten.",
    },
    {
      title: "Redis / BullMQ",
      body: "Warteschlangen, Rate-Limit-Steuerung und kurzlebige Job-Koordination.",
    },
  ],
  en: [
    {
      title: "OpenAI",
      body: "Vision and structured-output inference for proxy images, metadata, and structured answers.",
    },
    {
      title: "Supabase",
      body: "Authentication, the database with vector search, account and application data.",
    },
    { title: "Vercel", body: "Hosting of the web surface, edge delivery, and deployments." },
    {
      title: "Cloudflare R2",
      body: "Object storage and delivery path for proxy uploads and their metadata.",
    },
    {
      title: "Redis / BullMQ",
      body: "Queueing, rate-limit control, and short-lived job coordination.",
    },
  ],
};

const subprocessorNames = SUBPROCESSORS.en.map((entry) => entry.title);
const namesDe = `${subprocessorNames.slice(0, -1).join(", ")} und ${subprocessorNames.at(-1)}`;
const namesEn = `${subprocessorNames.slice(0, -1).join(", ")}, and ${subprocessorNames.at(-1)}`;

const LAST_UPDATED: Record<AppLocale, string> = { de: "13. März 2026", en: "March 13, 2026" };

type Documents = Record<LegalSlug, Omit<LegalDocument, "lastUpdated">>;

const de: Documents = {
  "ueber-uns": {
    eyebrow: "Über Zarvo",
    title: MAKER_BRAND_LINE,
    summary: `${MAKER_NAME} entwickelt ${PRODUCT_NAME}, ein Werkzeug für Hochzeitsfotografinnen und -fotografen, die ganze Serien in ihrem eigenen Look bearbeiten wollen.`,
    sections: [
      {
        title: "Positionierung",
        paragraphs: [
          `${MAKER_NAME} ist ein Studio für fokussierte, nützliche KI-Produkte: wenige Funktionen, die zuverlässig das tun, was sie versprechen.`,
          `${PRODUCT_NAME} bringt wiederholbare Workflows und kontrollierbare Ergebnisse in die Hochzeitsfotografie. Es ergänzt bestehende Bearbeitungs-Workflows, statt sie zu ersetzen.`,
        ],
      },
      {
        title: "Wofür Photo Studio gebaut ist",
        bullets: [
          "Proxy-only Cloud-Analyse statt RAW-Transfer",
          "Style-Memory statt generischer Preset-Logik",
          "Serverseitig validierte Parameter statt unkontrollierter Modellantworten",
          "Lokale XMP- und JPEG-Ausgabe statt Cloud-Pixel-Delivery",
        ],
      },
      {
        title: "Kontakt",
        entries: [
          { title: "Produkt", body: PRODUCT_WEB_URL },
          { title: "Studio", body: MAKER_WEB_URL },
          { title: "E-Mail", body: MAKER_CONTACT_EMAIL },
        ],
      },
    ],
  },
  faq: {
    eyebrow: "FAQ",
    title: "Häufige Fragen",
    summary: `Kurze Antworten darauf, was ${PRODUCT_NAME} mit deinen Bildern macht und was nicht.`,
    sections: [
      {
        title: "Produkt und Workflow",
        entries: [
          {
            title: "Was macht Zarvo Photo Studio?",
            body: "Es bereitet KI-gestützte, Lightroom-kompatible Korrekturwerte für Hochzeitsfotografinnen und -fotografen vor. Das Hauptergebnis sind validierte Parameterdaten plus lokale XMP-Sidecars.",
          },
          {
            title: "Werden RAW-Dateien hochgeladen?",
            body: "Nein. RAW-Dateien bleiben lokal. In die Cloud gehen nur komprimierte Proxys, EXIF und strukturierte Jobdaten.",
          },
          {
            title: "Werden Originaldateien verändert?",
            body: "Nein. Die App schreibt XMP-Sidecars und kann bei JPEG-Quellen zusätzlich lokale JPEG-Exporte in Originalauflösung erzeugen.",
          },
        ],
      },
      {
        title: "AI und Qualitätssicherung",
        entries: [
          {
            title: "Kommt aus der Cloud ein bearbeitetes Bild zurück?",
            body: "Nein. Die Cloud liefert nur schema-validierte Parameterdaten, keine generierten oder bearbeiteten Bildpixel.",
          },
          {
            title: "Wie viele Stilreferenzen nutzt das System?",
            body: "Pro Bild höchstens fünf passende Referenzen aus deinem Style-Memory.",
          },
          {
            title: "Was passiert bei fehlerhafter AI-Ausgabe?",
            body: "Der Job-Dienst prüft jede Antwort gegen das Schema, wiederholt die Anfrage bei Verstößen und kann auf konservative Presets zurückfallen.",
          },
        ],
      },
    ],
  },
  impressum: {
    eyebrow: "Impressum",
    title: "Anbieterkennzeichnung",
    summary: `Angaben zum Anbieter von ${PRODUCT_NAME}.`,
    notice:
      "Die vollständige Firmierung, die Anschrift, die Registerangaben und die Umsatzsteuer-ID fehlen noch und werden vor dem Produktivbetrieb ergänzt.",
    sections: [
      {
        title: "Produkt und Marke",
        entries: [
          { title: "Produkt", body: PRODUCT_NAME },
          { title: "Marke", body: MAKER_BRAND_LINE },
          { title: "Web", body: PRODUCT_WEB_URL },
        ],
      },
      {
        title: "Kontakt",
        entries: [
          { title: "E-Mail", body: MAKER_CONTACT_EMAIL },
          { title: "Web", body: MAKER_WEB_URL },
        ],
      },
      {
        title: "Noch zu ergänzen",
        bullets: [
          "Vollständige Firmierung mit Rechtsform",
          "Ladungsfähige Anschrift",
          "Vertretungsberechtigte Person",
          "Registergericht und Registernummer",
          "Umsatzsteuer-Identifikationsnummer",
        ],
      },
    ],
  },
  datenschutz: {
    eyebrow: "Datenschutz",
    title: "Datenschutzerklärung",
    summary:
      "Zarvo arbeitet hybrid: RAW-Dateien bleiben auf deinem Gerät, die Cloud verarbeitet nur komprimierte Proxys und strukturierte Jobdaten.",
    notice:
      "Diese Erklärung ist ein Entwurf. Firmierung, Anschrift und die abschließende rechtliche Prüfung stehen noch aus.",
    sections: [
      {
        title: "Verantwortliche Stelle",
        entries: [
          { title: "Produkt", body: PRODUCT_NAME },
          { title: "Anbieter", body: MAKER_NAME },
          { title: "Kontakt", body: MAKER_CONTACT_EMAIL },
        ],
        note: "Die endgültigen Firmen- und Adressangaben werden noch ergänzt.",
      },
      {
        title: "Welche Daten wir verarbeiten",
        bullets: [
          "Konto- und Login-Daten",
          "Komprimierte Proxy-Bilder",
          "EXIF- und technische Metadaten",
          "Trainingsreferenzen (Vorher-Nachher-Paare)",
          "Job- und Logdaten",
          "Support-Kommunikation",
        ],
      },
      {
        title: "Wofür wir Daten verarbeiten",
        bullets: [
          "Login und Zugriffskontrolle",
          "Training und Batch-Verarbeitung",
          "Szenenklassifizierung und Erzeugung von Bearbeitungsparametern",
          "Sicherheit, Logging und Fehleranalyse",
          "Betrieb, Support und Produktverbesserung",
        ],
      },
      {
        title: "Architektur und Empfänger",
        paragraphs: [
          "RAW-Dateien verlassen das lokale Gerät nicht. In die Cloud gelangen nur Proxys, EXIF und strukturierte Jobdaten.",
          `Dafür setzen wir diese Dienstleister ein: ${namesDe}. Wofür jeder von ihnen zuständig ist, steht auf der Seite Unterauftragsverarbeiter.`,
        ],
      },
      {
        title: "Deine Rechte",
        paragraphs: [
          "Du hast das Recht auf Auskunft, Berichtigung, Löschung, Einschränkung der Verarbeitung, Widerspruch und Datenübertragbarkeit sowie das Recht, dich bei einer Datenschutzaufsichtsbehörde zu beschweren.",
          `Schreib uns für jede dieser Anfragen an ${MAKER_CONTACT_EMAIL}.`,
        ],
      },
    ],
  },
  agb: {
    eyebrow: "AGB",
    title: "Allgemeine Geschäftsbedingungen",
    summary: `Die Bedingungen, unter denen ${MAKER_NAME} ${PRODUCT_NAME} bereitstellt.`,
    notice: "Diese Bedingungen sind ein Entwurf und vor dem Produktivbetrieb juristisch zu prüfen.",
    sections: [
      {
        title: "Leistungsumfang",
        bullets: [
          "Lokale Proxy-Erzeugung und EXIF-Auslese",
          "Cloud-basierte Szenenanalyse und Parameter-Generierung",
          "Lokales Schreiben von Lightroom-kompatiblen XMP-Sidecars",
          "Optionaler lokaler JPEG-Export für JPEG-Quellen",
        ],
      },
      {
        title: "Account und Zugang",
        paragraphs: [
          "Kundinnen und Kunden schützen ihre Zugangsdaten und sind für alles verantwortlich, was unter ihrem Konto geschieht.",
          "Zugänge dürfen nicht weitergegeben werden. Zugriffsbeschränkungen zu umgehen oder Entwicklerpfade zu missbrauchen ist nicht erlaubt.",
        ],
      },
      {
        title: "Kundeninhalte und AI-Ausgaben",
        paragraphs: [
          `Die Rechte an Bildern, Metadaten und Referenzen bleiben bei dir. ${MAKER_NAME} erhält nur die Rechte, die nötig sind, um den Dienst zu erbringen.`,
          "AI-gestützte Ergebnisse sind Vorschläge: Prüfe sie, bevor du Bilder an deine Kundschaft auslieferst.",
        ],
      },
    ],
  },
  nutzungsbedingungen: {
    eyebrow: "Nutzungsbedingungen",
    title: "Regeln für die Nutzung der App",
    summary: `Was in ${PRODUCT_NAME} erlaubt ist, was nicht, und wer für die Ergebnisse verantwortlich bleibt.`,
    sections: [
      {
        title: "Erlaubte Nutzung",
        bullets: [
          "Verarbeitung eigener oder rechtmäßig beauftragter Bilder",
          "Nutzung durch berechtigte Teammitglieder im gebuchten Umfang",
          "Training und Batch-Verarbeitung für echte Produktionen",
        ],
      },
      {
        title: "Nicht erlaubte Nutzung",
        bullets: [
          "Rechtswidrige oder missbräuchliche Uploads",
          "Umgehen von Authentifizierung, Rate-Limits oder Eigentumsprüfungen",
          "Reverse Engineering, Angriffe oder missbräuchliche Automatisierung",
          "Nutzung von Test- oder Entwicklerpfaden in nicht freigegebener Produktion",
        ],
      },
      {
        title: "Verantwortung für Ergebnisse",
        paragraphs: [
          "Parameter und Exporte müssen vor der Auslieferung geprüft werden.",
          "Farbtreue, Belichtung, Hauttöne, Privatsphäre und die Rechte Dritter bleiben in deiner Verantwortung.",
        ],
      },
    ],
  },
  avv: {
    eyebrow: "AVV",
    title: "Auftragsverarbeitungsvertrag",
    summary: `Wie ${MAKER_NAME} personenbezogene Daten im Auftrag seiner Kundinnen und Kunden verarbeitet.`,
    notice:
      "Dieser Vertrag ist ein Entwurf. Vertragsparteien, Laufzeit und Anlagen werden vor dem Produktivbetrieb ergänzt.",
    sections: [
      {
        title: "Gegenstand der Verarbeitung",
        paragraphs: [
          `${PRODUCT_NAME} verarbeitet im Auftrag der Kundinnen und Kunden komprimierte Proxy-Bilder, Metadaten, Trainingsreferenzen sowie Konto- und Jobdaten, um Training, Batch-Jobs, Szenenklassifizierung und Parameter-Generierung zu erbringen.`,
        ],
      },
      {
        title: "Kategorien von Daten",
        bullets: [
          "Nutzer- und Identitätsdaten",
          "Proxy-Bilddaten",
          "EXIF- und technische Metadaten",
          "Stilreferenzen",
          "Job-, Queue- und Supportdaten",
        ],
      },
      {
        title: "Technische und organisatorische Maßnahmen",
        bullets: [
          "Authentifizierung und Autorisierung",
          "Zugriffskontrolle nach dem Prinzip der geringsten Rechte",
          "Verschlüsselung bei der Übertragung und, wo anwendbar, im Ruhezustand",
          "Logging, Tracing und Nachvollziehbarkeit",
        ],
      },
      { title: "Unterauftragsverarbeiter", entries: SUBPROCESSORS.de },
    ],
  },
  unterauftragsverarbeiter: {
    eyebrow: "Unterauftragsverarbeiter",
    title: "Eingesetzte Subprozessoren",
    summary:
      "Diese Dienste setzen wir für Authentifizierung, Infrastruktur, Modellverarbeitung und Proxy-Speicherung ein.",
    notice:
      "Juristische Firmennamen, Regionen, Übermittlungsmechanismen und der Benachrichtigungsprozess werden noch ergänzt.",
    sections: [{ title: "Aktueller Stand", entries: SUBPROCESSORS.de }],
  },
};

const en: Documents = {
  "ueber-uns": {
    eyebrow: "About Zarvo",
    title: MAKER_BRAND_LINE,
    summary: `${MAKER_NAME} makes ${PRODUCT_NAME}, a tool for wedding photographers who want to edit whole sets in their own look.`,
    sections: [
      {
        title: "Positioning",
        paragraphs: [
          `${MAKER_NAME} is a studio for focused, useful AI products: few features that reliably do what they promise.`,
          `${PRODUCT_NAME} brings repeatable workflows and controllable results to wedding photography. It complements existing editing workflows instead of replacing them.`,
        ],
      },
      {
        title: "What Photo Studio is built for",
        bullets: [
          "Proxy-only cloud analysis instead of RAW transfer",
          "Style memory instead of generic preset logic",
          "Server-validated parameters instead of unchecked model output",
          "Local XMP and JPEG output instead of cloud pixel delivery",
        ],
      },
      {
        title: "Contact",
        entries: [
          { title: "Product", body: PRODUCT_WEB_URL },
          { title: "Studio", body: MAKER_WEB_URL },
          { title: "Email", body: MAKER_CONTACT_EMAIL },
        ],
      },
    ],
  },
  faq: {
    eyebrow: "FAQ",
    title: "Frequently asked questions",
    summary: `Short answers on what ${PRODUCT_NAME} does with your images, and what it does not.`,
    sections: [
      {
        title: "Product and workflow",
        entries: [
          {
            title: "What does Zarvo Photo Studio do?",
            body: "It prepares AI-assisted, Lightroom-compatible correction values for wedding photographers. The main result is validated parameter data plus local XMP sidecars.",
          },
          {
            title: "Are RAW files uploaded?",
            body: "No. RAW files stay local. Only compressed proxies, EXIF, and structured job payloads are sent to the cloud.",
          },
          {
            title: "Are original files modified?",
            body: "No. The app writes XMP sidecars and can additionally create local same-resolution JPEG exports for JPEG sources.",
          },
        ],
      },
      {
        title: "AI and quality control",
        entries: [
          {
            title: "Does the cloud return edited image pixels?",
            body: "No. The cloud only returns schema-validated parameter data, never generated or edited image binaries.",
          },
          {
            title: "How many style references are used?",
            body: "At most five matching style-memory references per image.",
          },
          {
            title: "What happens when AI output is invalid?",
            body: "The job service validates every answer against the schema, retries on violations, and can fall back to conservative presets.",
          },
        ],
      },
    ],
  },
  impressum: {
    eyebrow: "Imprint",
    title: "Provider notice",
    summary: `Details of the provider of ${PRODUCT_NAME}.`,
    notice:
      "The legal company name, the address, the registration details, and the VAT number are still missing and will be added before production launch.",
    sections: [
      {
        title: "Product and brand",
        entries: [
          { title: "Product", body: PRODUCT_NAME },
          { title: "Brand", body: MAKER_BRAND_LINE },
          { title: "Web", body: PRODUCT_WEB_URL },
        ],
      },
      {
        title: "Contact",
        entries: [
          { title: "Email", body: MAKER_CONTACT_EMAIL },
          { title: "Web", body: MAKER_WEB_URL },
        ],
      },
      {
        title: "Still to complete",
        bullets: [
          "Legal company name and legal form",
          "Postal address for service",
          "Authorized representative",
          "Register court and registration number",
          "VAT identification number",
        ],
      },
    ],
  },
  datenschutz: {
    eyebrow: "Privacy",
    title: "Privacy policy",
    summary:
      "Zarvo works in a hybrid way: RAW files stay on your device, and the cloud only processes compressed proxies and structured job data.",
    notice: "This policy is a draft. The company name, the address, and the final legal review are still outstanding.",
    sections: [
      {
        title: "Controller",
        entries: [
          { title: "Product", body: PRODUCT_NAME },
          { title: "Provider", body: MAKER_NAME },
          { title: "Contact", body: MAKER_CONTACT_EMAIL },
        ],
        note: "The final company and address details are still to be added.",
      },
      {
        title: "What we process",
        bullets: [
          "Account and sign-in data",
          "Compressed proxy images",
          "EXIF and technical metadata",
          "Training references (before/after pairs)",
          "Job and log data",
          "Support communication",
        ],
      },
      {
        title: "Why we process data",
        bullets: [
          "Sign-in and access control",
          "Training and batch processing",
          "Scene classification and generation of editing parameters",
          "Security, logging, and error analysis",
          "Operation, support, and product improvement",
        ],
      },
      {
        title: "Architecture and recipients",
        paragraphs: [
          "RAW files do not leave the local device. Only proxies, EXIF, and structured job payloads are sent to the cloud.",
          `We use these providers for that: ${namesEn}. The subprocessors page says what each of them does.`,
        ],
      },
      {
        title: "Your rights",
        paragraphs: [
          "You have the right of access, rectification, erasure, restriction of processing, objection, and data portability, and the right to lodge a complaint with a data protection supervisory authority.",
          `Send any of these requests to ${MAKER_CONTACT_EMAIL}.`,
        ],
      },
    ],
  },
  agb: {
    eyebrow: "Terms",
    title: "General terms and conditions",
    summary: `The terms under which ${MAKER_NAME} provides ${PRODUCT_NAME}.`,
    notice: "These terms are a draft and must be reviewed by counsel before production launch.",
    sections: [
      {
        title: "Scope of service",
        bullets: [
          "Local proxy generation and EXIF extraction",
          "Cloud-based scene analysis and parameter generation",
          "Local writing of Lightroom-compatible XMP sidecars",
          "Optional local JPEG export for JPEG sources",
        ],
      },
      {
        title: "Accounts and access",
        paragraphs: [
          "Customers protect their credentials and are responsible for everything done under their account.",
          "Accounts must not be shared. Bypassing access restrictions or misusing developer paths is not allowed.",
        ],
      },
      {
        title: "Customer content and AI output",
        paragraphs: [
          `You keep the rights to your images, metadata, and references. ${MAKER_NAME} receives only the rights needed to provide the service.`,
          "AI-assisted results are suggestions: review them before you deliver images to your clients.",
        ],
      },
    ],
  },
  nutzungsbedingungen: {
    eyebrow: "Usage policy",
    title: "Rules for using the app",
    summary: `What is allowed in ${PRODUCT_NAME}, what is not, and who stays responsible for the results.`,
    sections: [
      {
        title: "Allowed use",
        bullets: [
          "Processing your own or lawfully commissioned images",
          "Use by authorized team members within the booked scope",
          "Training and batch processing for real productions",
        ],
      },
      {
        title: "Not allowed",
        bullets: [
          "Unlawful or abusive uploads",
          "Bypassing authentication, rate limits, or ownership checks",
          "Reverse engineering, attacks, or abusive automation",
          "Using test or developer paths in unauthorized production",
        ],
      },
      {
        title: "Responsibility for results",
        paragraphs: [
          "Parameters and exports must be reviewed before delivery.",
          "Color accuracy, exposure, skin tones, privacy, and the rights of others remain your responsibility.",
        ],
      },
    ],
  },
  avv: {
    eyebrow: "DPA",
    title: "Data processing agreement",
    summary: `How ${MAKER_NAME} processes personal data on behalf of its customers.`,
    notice: "This agreement is a draft. The parties, the term, and the annexes will be added before production launch.",
    sections: [
      {
        title: "Subject matter",
        paragraphs: [
          `On behalf of its customers, ${PRODUCT_NAME} processes compressed proxy images, metadata, training references, and account and job data to provide training, batch jobs, scene classification, and parameter generation.`,
        ],
      },
      {
        title: "Categories of data",
        bullets: [
          "User and identity data",
          "Proxy image data",
          "EXIF and technical metadata",
          "Style references",
          "Job, queue, and support data",
        ],
      },
      {
        title: "Technical and organizational measures",
        bullets: [
          "Authentication and authorization",
          "Access control and least privilege",
          "Encryption in transit and, where applicable, at rest",
          "Logging, tracing, and accountability",
        ],
      },
      { title: "Subprocessors", entries: SUBPROCESSORS.en },
    ],
  },
  unterauftragsverarbeiter: {
    eyebrow: "Subprocessors",
    title: "Current subprocessors",
    summary: "These are the services we use for authentication, infrastructure, model processing, and proxy storage.",
    notice: "Legal entity names, regions, transfer mechanisms, and the notification process are still to be added.",
    sections: [{ title: "Current stack", entries: SUBPROCESSORS.en }],
  },
};

/** The document of `slug`: German for the locale "de", English for any other. */
export function getLegalDocument(slug: LegalSlug, locale: string): LegalDocument {
  const lang = textLocale(locale);
  return { ...pickTexts({ de, en }, lang)[slug], lastUpdated: pickTexts(LAST_UPDATED, lang) };
}
