// Where feedback goes: settings of the build (the service's origin must also stand in the
// page policy's connect-src list). Tests build with a loopback service.
declare const __NIMBRA_FEEDBACK_URL__: string | undefined;
declare const __NIMBRA_FEEDBACK_SITE__: string | undefined;

export const FEEDBACK_URL: string =
  typeof __NIMBRA_FEEDBACK_URL__ === 'string' ? __NIMBRA_FEEDBACK_URL__ : 'https://feedback.nimbra.app';
export const FEEDBACK_SITE: string = typeof __NIMBRA_FEEDBACK_SITE__ === 'string' ? __NIMBRA_FEEDBACK_SITE__ : 'nimbra.app';
