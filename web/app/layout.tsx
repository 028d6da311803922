import type { Metadata, Viewport } from "next";
import type { ReactNode } from "react";
import { I18nProvider } from "@/components/I18nProvider";
import { SyllableBreaksProvider } from "@/components/SyllableBreaks";
import { ThemeToggle } from "@/components/ThemeToggle";
import { germanSyllableBreaks } from "@/lib/german-syllable-breaks";
import { EARLY_SCRIPT } from "@/lib/theme";
import "./globals.css";

export const metadata: Metadata = {
  title: "Zarvo Photo Studio",
  description: "Desktop bootstrap for proxy-only AI parameter generation with XMP and local JPEG export workflows.",
};

export const viewport: Viewport = {
  width: "device-width",
  initialScale: 1,
};

export default function RootLayout({ children }: { children: ReactNode }) {
  return (
    // The early script may change lang, data-theme and color-scheme before hydration.
    <html lang="de" suppressHydrationWarning>
      <body>
        <script dangerouslySetInnerHTML={{ __html: EARLY_SCRIPT }} />
        <I18nProvider>
          <SyllableBreaksProvider breaks={germanSyllableBreaks()}>
            <ThemeToggle />
            {children}
          </SyllableBreaksProvider>
        </I18nProvider>
      </body>
    </html>
  );
}
