import { AuthCallback } from "@/components/AuthCallback";

export default function AuthCallbackRoute() {
  return <AuthCallback />;
}
