import { LegalDocumentPage } from "@/components/LegalDocumentPage";

export default function Page() {
  return <LegalDocumentPage slug="datenschutz" />;
}
